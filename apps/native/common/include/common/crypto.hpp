// Cryptographic primitives on OpenSSL 3 and libargon2.
//
// Conventions:
//   * every byte argument is a std::string_view over raw bytes (a SecretBytes
//     passes its bytes with .view()); nothing here keeps a reference;
//   * failures are error values, never exceptions; the error text is one of
//     the constants below, so callers can map them to their own messages;
//   * outputs that are secrets come back in a SecretBytes; an output buffer
//     that held partial plaintext is wiped before a failure is returned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/secret.hpp"

namespace tallowmere::crypto {

// Error texts of this module.
inline constexpr std::string_view kErrRandom = "secure random source failed";
inline constexpr std::string_view kErrKeyLength = "AES-256-GCM key must be 32 bytes";
inline constexpr std::string_view kErrNonceLength = "AES-GCM nonce must be 12 bytes";
inline constexpr std::string_view kErrCipherSetup = "cipher setup failed";
inline constexpr std::string_view kErrSeal = "sealing failed";
inline constexpr std::string_view kErrTooShort = "ciphertext shorter than the tag";
inline constexpr std::string_view kErrAuthentication = "authentication failed";
inline constexpr std::string_view kErrKeyDerivation = "key derivation failed";

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// `size` bytes from the system's secure random source (RAND_bytes).
std::expected<std::string, std::string> random_bytes(std::size_t size);
// The same, for bytes that are a secret (keys).
std::expected<SecretBytes, std::string> random_secret(std::size_t size);

// SHA-256 of the bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag.
//   key: 32 bytes (else kErrKeyLength); nonce: 12 bytes (else kErrNonceLength);
//   aad: associated data, may be empty.
// Seal answers ciphertext || tag (plaintext.size() + 16 bytes).
// Errors: kErrKeyLength, kErrNonceLength, kErrCipherSetup (the cipher cannot be
// set up from the key), kErrSeal (encryption itself failed).
std::expected<std::string, std::string> aes256gcm_seal(std::string_view key,
                                                       std::string_view nonce,
                                                       std::string_view plaintext,
                                                       std::string_view aad);
// The same, written at `dest` (room for plaintext.size() + kGcmTagSize bytes).
std::expected<void, std::string> aes256gcm_seal_into(std::string_view key, std::string_view nonce,
                                                     std::string_view plaintext, std::string_view aad,
                                                     unsigned char* dest);

// Opens ciphertext || tag. Errors: kErrKeyLength, kErrNonceLength,
// kErrCipherSetup, kErrTooShort (fewer than 16 bytes), kErrAuthentication
// (wrong key, changed ciphertext, tag or associated data). The plaintext that
// OpenSSL wrote before the tag check failed is wiped.
std::expected<std::string, std::string> aes256gcm_open(std::string_view key,
                                                       std::string_view nonce,
                                                       std::string_view ciphertext_with_tag,
                                                       std::string_view aad);
// The same, in place: `buffer` holds ciphertext || tag on entry and the
// plaintext on success; on failure it is wiped and emptied.
std::expected<void, std::string> aes256gcm_open_in_place(std::string_view key, std::string_view nonce,
                                                         std::string& buffer, std::string_view aad);
// The same, with the plaintext in a wiping container (for key material).
std::expected<SecretBytes, std::string> aes256gcm_open_secret(std::string_view key,
                                                              std::string_view nonce,
                                                              std::string_view ciphertext_with_tag,
                                                              std::string_view aad);

// Argon2id (version 0x13), no secret and no associated data.
//   time_cost iterations, memory_kib KiB, parallelism lanes, output_size bytes.
// Error: kErrKeyDerivation when libargon2 rejects an input (for example a
// salt shorter than 8 bytes).
struct Argon2Params {
  std::uint32_t time_cost;
  std::uint32_t memory_kib;
  std::uint32_t parallelism;
  std::size_t output_size;
};
std::expected<SecretBytes, std::string> argon2id(std::string_view password,
                                                 std::string_view salt,
                                                 const Argon2Params& params);

// Lower-case hexadecimal text of bytes.
std::string to_hex(std::string_view bytes);

}  // namespace tallowmere::crypto
