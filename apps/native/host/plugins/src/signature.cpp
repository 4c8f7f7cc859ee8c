/*
 * Parses the updater's public key and checks an update package against its signature text. Both
 * inputs are base64 around a small text file whose lines hold comments and further base64 blobs. A
 * package passes only when two Ed25519 checks succeed with the same key: one over the package or
 * its hash, the other over that signature joined with the trusted comment.
 */
#include "host_plugins/signature.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/base64.hpp"

namespace tallowmere::plugins {
namespace {

// The views point into text, so the decoded string must outlive them. A final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest type is given. EVP_DigestVerify can return zero or
  // a negative value on failure, hence the comparisons with 1.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::expected<std::string, std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) {
    return std::unexpected(std::string("cannot hash the update package"));
  }
  // The result is the 64 raw digest bytes, not hex text, because these bytes are the signed
  // message.
  return std::string(reinterpret_cast<char*>(digest), length);
}

constexpr const char* kUntrusted = "untrusted comment: ";
constexpr const char* kTrusted = "trusted comment: ";

}  // namespace

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view base64_text) {
  const std::string bad = "The updater public key is not valid";
  if (base64_text.empty()) return std::unexpected(std::string("The updater has no public key configured"));
  auto text = common::base64_decode(base64_text);
  if (!text) return std::unexpected(bad);
  auto lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(bad);
  auto blob = common::base64_decode(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and the 32-byte key.
  if (!blob || blob->size() != 42 || blob->substr(0, 2) != "Ed") return std::unexpected(bad);
  UpdatePublicKey key;
  std::copy(blob->begin() + 2, blob->begin() + 10, key.key_id.begin());
  std::copy(blob->begin() + 10, blob->end(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                                                         std::string_view data) {
  const std::string invalid = "The update signature is not valid";
  auto text = common::base64_decode(signature);
  if (!text) return std::unexpected(invalid);
  auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(invalid);
  }
  auto blob = common::base64_decode(lines[1]);
  auto global = common::base64_decode(lines[3]);
  // The 74 bytes are a 2-byte tag, an 8-byte key id and a 64-byte signature. The second blob is a
  // bare 64-byte signature.
  if (!blob || blob->size() != 74 || !global || global->size() != 64) return std::unexpected(invalid);
  std::string_view algorithm = std::string_view(*blob).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(invalid);
  // The id only selects the error message for a different key; the proof comes from the Ed25519
  // checks below.
  if (std::memcmp(key.key_id.data(), blob->data() + 2, key.key_id.size()) != 0) {
    return std::unexpected(std::string("The update was signed with another key"));
  }
  std::string_view sig = std::string_view(*blob).substr(10, 64);
  std::string digest;
  std::string_view message = data;
  // "ED" signs the BLAKE2b-512 digest and "Ed" signs the data itself. The digest is declared
  // outside this block because message becomes a view of it.
  if (algorithm == "ED") {
    auto hashed = blake2b512(data);
    if (!hashed) return std::unexpected(hashed.error());
    digest = std::move(*hashed);
    message = digest;
  }
  if (!ed25519_verify(key.key, sig, message)) {
    return std::unexpected(std::string("The update package signature does not match"));
  }
  // The signed text is the 64 signature bytes followed by the comment without its prefix. This
  // ties the comment to this signature, so it cannot be moved to another one.
  std::string trusted = std::string(sig) + std::string(lines[2].substr(std::string_view(kTrusted).size()));
  if (!ed25519_verify(key.key, *global, trusted)) {
    return std::unexpected(std::string("The update signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace tallowmere::plugins
