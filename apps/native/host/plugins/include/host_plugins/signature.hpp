// Update signatures: Ed25519 in the signing tool's text formats.
//
// Public key (the updater's build setting): base64 of a two-line text file
//   untrusted comment: <free text>
//   <base64 of "Ed" + 8-byte key id + 32-byte Ed25519 public key>
// Signature (the manifest's `signature`): base64 of a four-line text file
//   untrusted comment: <free text>
//   <base64 of algorithm (2 bytes) + 8-byte key id + 64-byte signature>
//   trusted comment: <text>
//   <base64 of the 64-byte signature over the signature bytes followed by the
//    trusted comment's text>
// The algorithm "Ed" signs the package bytes themselves, "ED" their BLAKE2b-512
// digest. The key ids must match and both signatures must verify.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tallowmere::plugins {

struct UpdatePublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view base64_text);

// Succeeds only when `signature` (base64 text) is a valid signature of
// `data` by `key`.
std::expected<void, std::string> verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                                                         std::string_view data);

}  // namespace tallowmere::plugins
