// X25519 key agreement (RFC 7748) and HKDF with SHA-256 (RFC 5869) on
// OpenSSL 3, for wrapping vault keys to another device.
//
// Keys are raw 32-byte strings. Secrets (private keys, shared secrets,
// derived keys) come back in wiping containers. Failures are error values
// holding one of the texts below, never exceptions.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/secret.hpp"

namespace tallowmere::icloud {

inline constexpr std::size_t kX25519KeySize = 32;

inline constexpr std::string_view kErrX25519KeyLength = "X25519 keys must be 32 bytes";
inline constexpr std::string_view kErrX25519Key = "X25519 key rejected";
// The peer's public key is of small order: the shared secret would be all
// zeros and carries no secret at all.
inline constexpr std::string_view kErrX25519Agreement = "X25519 key agreement failed";
inline constexpr std::string_view kErrHkdf = "HKDF failed";

// A new random private key.
std::expected<SecretBytes, std::string> x25519_generate_private_key();
// The public key of a private key.
std::expected<std::string, std::string> x25519_public_key(std::string_view private_key);
// Whether the bytes are usable as a raw X25519 public key.
bool x25519_is_public_key(std::string_view public_key);
// X25519(private_key, public_key): the 32-byte shared secret.
std::expected<SecretBytes, std::string> x25519_shared_secret(std::string_view private_key,
                                                             std::string_view public_key);

// HKDF-SHA256 (extract and expand) of `length` bytes (at most 255 * 32). An
// empty salt means the RFC's default salt (32 zero bytes).
std::expected<SecretBytes, std::string> hkdf_sha256(std::string_view input_key, std::string_view salt,
                                                    std::string_view info, std::size_t length);

}  // namespace tallowmere::icloud
