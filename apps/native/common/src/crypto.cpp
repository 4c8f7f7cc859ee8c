/*
 * Wraps OpenSSL and the Argon2 library for AES-256-GCM, random bytes, SHA-256 and password-derived
 * keys, and reports failures as error text instead of throwing. A sealed message is the ciphertext
 * followed directly by its tag; the nonce is not part of it, so the caller must keep it along with
 * any associated data. The open variants share one argument check and one decrypt routine and
 * differ in where the plaintext lands: a new string, the ciphertext's own buffer, or secret
 * memory. The check has to run first, because the decrypt routine subtracts the tag size without
 * testing it.
 */
#include "common/crypto.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

namespace tallowmere::crypto {

namespace {

// Lets the unique_ptr release the context on every early return; the OpenSSL call also clears the
// key material held in it.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

const unsigned char* bytes(std::string_view view) {
  return reinterpret_cast<const unsigned char*>(view.data());
}

// EVP_*Update takes an int length: feed large inputs in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Zero `size` succeeds without a call. A null `out` marks associated data: it is passed on as null
// for every piece instead of being offset. With 2.5 GiB the calls get 1 GiB, 1 GiB and 0.5 GiB,
// each of which fits an int.
template <class UpdateFn>
bool update_chunked(UpdateFn update, unsigned char* out, const unsigned char* in, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = std::min(kChunk, size - done);
    int written = 0;
    if (update(out == nullptr ? nullptr : out + done, &written, in + done, static_cast<int>(piece)) != 1) {
      return false;
    }
    // GCM returns as many bytes as it is given, so `out + done` stays in step with `in + done`; a
    // shorter count would leave a gap in the output.
    if (out != nullptr && static_cast<std::size_t>(written) != piece) return false;
    done += piece;
  }
  return true;
}

// Opens into `out` (already sized to the plaintext length). Returns an empty
// string on success or the error text.
std::string open_into(std::string_view key, std::string_view nonce, std::string_view sealed,
                      std::string_view aad, unsigned char* out) {
  // Needs `sealed` to hold at least a tag, or this subtraction wraps around; check_open_args
  // ensures that. A message that is only a tag gives 0, and `out` is then never written.
  const std::size_t body = sealed.size() - kGcmTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::string(kErrCipherSetup);
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded, since the nonce is read with the length set at that point.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
    return std::string(kErrCipherSetup);
  }
  auto update = [&](unsigned char* o, int* w, const unsigned char* i, int n) {
    return EVP_DecryptUpdate(ctx.get(), o, w, i, n);
  };
  // GCM takes all associated data before the first ciphertext byte. A null output pointer tells
  // OpenSSL that these bytes are authenticated only, not decrypted.
  if (!aad.empty() && !update_chunked(
                          [&](unsigned char*, int* w, const unsigned char* i, int n) {
                            return EVP_DecryptUpdate(ctx.get(), nullptr, w, i, n);
                          },
                          nullptr, bytes(aad), aad.size())) {
    return std::string(kErrAuthentication);
  }
  if (body != 0 && !update_chunked(update, out, bytes(sealed), body)) {
    OPENSSL_cleanse(out, body);
    return std::string(kErrAuthentication);
  }
  // The tag is set before Final; Final checks it.
  std::string tag(sealed.substr(body));
  // The control call takes a non-const pointer, which is why the tag is passed from a copy and not
  // from the read-only view.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1) {
    if (body != 0) OPENSSL_cleanse(out, body);
    return std::string(kErrCipherSetup);
  }
  // GCM has no padding and emits nothing at the end; the block only gives Final somewhere to
  // point.
  unsigned char final_block[16];
  int final_len = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), final_block, &final_len) != 1) {
    // Update already wrote unauthenticated plaintext: wipe it.
    if (body != 0) OPENSSL_cleanse(out, body);
    return std::string(kErrAuthentication);
  }
  return {};
}

// A string of `size` bytes that the caller overwrites entirely (no zero fill:
// documents run to tens of megabytes). The size is taken from the capture, not
// from the callback's argument: g++ 12 passes the grown capacity there.
std::string uninitialized(std::size_t size) {
  std::string out;
  out.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  return out;
}

// Returns an empty string when the arguments are usable. A `sealed` of exactly the tag size
// passes, as it stands for an empty plaintext.
std::string check_open_args(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (key.size() != kAesKeySize) return std::string(kErrKeyLength);
  if (nonce.size() != kGcmNonceSize) return std::string(kErrNonceLength);
  if (sealed.size() < kGcmTagSize) return std::string(kErrTooShort);
  return {};
}

}  // namespace

// RAND_bytes takes an int count, so larger requests are filled in pieces of at most INT_MAX. A
// failure drops the whole string, so a partly filled one is never returned.
std::expected<std::string, std::string> random_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = std::min<std::size_t>(size - done, INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), static_cast<int>(piece)) != 1) {
      return fail(kErrRandom);
    }
    done += piece;
  }
  return out;
}

// Fills the secret buffer directly, so the bytes never pass through an ordinary string. A size of
// 0 gives an empty secret without asking the generator.
std::expected<SecretBytes, std::string> random_secret(std::size_t size) {
  SecretBytes out(size);
  if (size != 0 && RAND_bytes(out.data(), static_cast<int>(size)) != 1) return fail(kErrRandom);
  return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(bytes(data), data.size(), digest.data());
  return digest;
}

// Two lower-case digits per byte, high half first: 0xA7 becomes "a7". The loop variable is
// unsigned so that bytes from 0x80 up still shift to an index between 0 and 15.
std::string to_hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0f]);
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  const auto digest = sha256(data);
  return to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// `dest` must have room for the plaintext plus kGcmTagSize bytes, and may be partly written when
// an error is returned. A nonce must not be used twice with the same key: GCM loses both secrecy
// and authenticity if it is.
std::expected<void, std::string> aes256gcm_seal_into(std::string_view key, std::string_view nonce,
                                                     std::string_view plaintext, std::string_view aad,
                                                     unsigned char* dest) {
  if (key.size() != kAesKeySize) return fail(kErrKeyLength);
  if (nonce.size() != kGcmNonceSize) return fail(kErrNonceLength);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail(kErrCipherSetup);
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
    return fail(kErrCipherSetup);
  }
  if (!aad.empty() && !update_chunked(
                          [&](unsigned char*, int* w, const unsigned char* i, int n) {
                            return EVP_EncryptUpdate(ctx.get(), nullptr, w, i, n);
                          },
                          nullptr, bytes(aad), aad.size())) {
    return fail(kErrSeal);
  }
  if (!plaintext.empty() && !update_chunked(
                                [&](unsigned char* o, int* w, const unsigned char* i, int n) {
                                  return EVP_EncryptUpdate(ctx.get(), o, w, i, n);
                                },
                                dest, bytes(plaintext), plaintext.size())) {
    return fail(kErrSeal);
  }
  unsigned char final_block[16];
  int final_len = 0;
  // The tag exists only once Final has run, so it is fetched last and written right behind the
  // ciphertext, where open_into looks for it. Any byte from Final would mean the ciphertext length
  // is not the plaintext length.
  if (EVP_EncryptFinal_ex(ctx.get(), final_block, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          dest + plaintext.size()) != 1) {
    return fail(kErrSeal);
  }
  return {};
}

std::expected<std::string, std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                                       std::string_view plaintext, std::string_view aad) {
  std::string out = uninitialized(plaintext.size() + kGcmTagSize);
  if (auto sealed = aes256gcm_seal_into(key, nonce, plaintext, aad, reinterpret_cast<unsigned char*>(out.data()));
      !sealed)
    return std::unexpected(std::move(sealed.error()));
  return out;
}

// Nothing of the plaintext is handed out before the tag has been checked; on a mismatch open_into
// has already wiped what it wrote.
std::expected<std::string, std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                                       std::string_view sealed, std::string_view aad) {
  if (auto error = check_open_args(key, nonce, sealed); !error.empty()) return std::unexpected(error);
  std::string out = uninitialized(sealed.size() - kGcmTagSize);
  if (auto error = open_into(key, nonce, sealed, aad, reinterpret_cast<unsigned char*>(out.data()));
      !error.empty()) {
    return std::unexpected(error);
  }
  return out;
}

// Every failure, even a wrong key length, wipes and empties `buffer`, so a caller that wants to
// try another key must keep its own copy. `key`, `nonce` and `aad` must not point into `buffer`,
// which is overwritten while they are in use.
std::expected<void, std::string> aes256gcm_open_in_place(std::string_view key, std::string_view nonce,
                                                         std::string& buffer, std::string_view aad) {
  if (auto error = check_open_args(key, nonce, buffer); !error.empty()) {
    wipe(buffer);
    buffer.clear();
    return std::unexpected(error);
  }
  // GCM is a stream mode: decrypting onto the ciphertext itself is allowed.
  if (auto error = open_into(key, nonce, buffer, aad, reinterpret_cast<unsigned char*>(buffer.data()));
      !error.empty()) {
    wipe(buffer);
    buffer.clear();
    return std::unexpected(error);
  }
  // The plaintext now fills the front and only the tag is left behind it: with a 16-byte tag, a
  // buffer of 100 bytes shrinks to 84.
  buffer.resize(buffer.size() - kGcmTagSize);
  return {};
}

// Decrypts straight into the secret buffer, for plaintexts such as keys that should not sit in an
// ordinary string.
std::expected<SecretBytes, std::string> aes256gcm_open_secret(std::string_view key, std::string_view nonce,
                                                              std::string_view sealed, std::string_view aad) {
  if (auto error = check_open_args(key, nonce, sealed); !error.empty()) return std::unexpected(error);
  SecretBytes out(sealed.size() - kGcmTagSize);
  if (auto error = open_into(key, nonce, sealed, aad, out.data()); !error.empty()) {
    return std::unexpected(error);
  }
  return out;
}

// The null and 0 after the output ask for the raw hash only, without the printable encoded form.
// The same key comes back only with the same password, salt and parameters; the output size counts
// too, since Argon2 mixes it into the hash. Values outside the library's limits, such as a salt
// under 8 bytes, end in the same error as any other failure.
std::expected<SecretBytes, std::string> argon2id(std::string_view password, std::string_view salt,
                                                 const Argon2Params& params) {
  SecretBytes out(params.output_size);
  const int rc = argon2_hash(params.time_cost, params.memory_kib, params.parallelism, password.data(),
                             password.size(), salt.data(), salt.size(), out.data(), out.size(), nullptr, 0,
                             Argon2_id, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return fail(kErrKeyDerivation);
  return out;
}

}  // namespace tallowmere::crypto
