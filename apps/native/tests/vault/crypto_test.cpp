/*
 * Checks AES-256-GCM sealing and opening, SHA-256, Argon2id and the random source against known
 * answers and refused inputs, and then the SecretBytes buffer that holds keys and passwords. The
 * AES tests share one set of constants decoded from hex at start-up; tests that need damaged input
 * change copies of them. Sealed values are the ciphertext with the tag appended, and the size
 * checks rely on that layout. Failures are compared by their exact error constants, so callers can
 * tell a wrong size from a failed authentication.
 */
#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/secret.hpp"

namespace crypto = tallowmere::crypto;
using tallowmere::SecretBytes;

namespace {

// Turns two digits at a time into one byte, so "fe" becomes 254. An odd last digit is dropped by
// the loop bound, and a pair that does not start with a number makes stoi throw.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// AES-256-GCM published known-answer test case 16 (60-byte plaintext, AAD).
const std::string kKey = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const std::string kNonce = unhex("cafebabefacedbaddecaf888");
const std::string kPlain = unhex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
    "57ba637b39");
const std::string kAad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
// 60 bytes of ciphertext, as long as the plaintext, then the 16-byte tag in the last literal: 76
// bytes.
const std::string kSealed = unhex(
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
    "0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b");

}  // namespace

// With key and nonce fixed, sealing is deterministic, so the result can be compared byte for byte.
TEST(Crypto, AesGcmMatchesTheKnownVectorBothWays) {
  auto sealed = crypto::aes256gcm_seal(kKey, kNonce, kPlain, kAad);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(*sealed, kSealed);
  auto opened = crypto::aes256gcm_open(kKey, kNonce, kSealed, kAad);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, kPlain);
  auto secret = crypto::aes256gcm_open_secret(kKey, kNonce, kSealed, kAad);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->view(), kPlain);
}

// A change to any of the inputs gives one and the same authentication error, while wrong sizes
// have errors of their own.
TEST(Crypto, AesGcmRefusesEveryChangeAndBadSizes) {
  struct Case {
    const char* what;
    std::string key, nonce, sealed, aad;
    std::string_view error;
  };
  std::string flipped_body = kSealed;
  // One flipped bit is enough, here in the ciphertext and below in the tag and the key.
  flipped_body[3] ^= 1;
  std::string flipped_tag = kSealed;
  flipped_tag.back() ^= 0x80;
  std::string other_key = kKey;
  other_key[0] ^= 1;
  // The size cases sit right at the limits: a key of 31 bytes, a nonce of 13, and a sealed value
  // of 15, one less than the tag alone.
  const Case cases[] = {
      {"changed ciphertext", kKey, kNonce, flipped_body, kAad, crypto::kErrAuthentication},
      {"changed tag", kKey, kNonce, flipped_tag, kAad, crypto::kErrAuthentication},
      {"other key", other_key, kNonce, kSealed, kAad, crypto::kErrAuthentication},
      {"other associated data", kKey, kNonce, kSealed, kAad + "x", crypto::kErrAuthentication},
      {"no associated data", kKey, kNonce, kSealed, "", crypto::kErrAuthentication},
      {"short key", kKey.substr(1), kNonce, kSealed, kAad, crypto::kErrKeyLength},
      {"long nonce", kKey, kNonce + "x", kSealed, kAad, crypto::kErrNonceLength},
      {"shorter than a tag", kKey, kNonce, kSealed.substr(0, 15), kAad, crypto::kErrTooShort},
  };
  for (const auto& c : cases) {
    auto opened = crypto::aes256gcm_open(c.key, c.nonce, c.sealed, c.aad);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.error) << c.what;
  }
  EXPECT_EQ(crypto::aes256gcm_seal(kKey.substr(2), kNonce, kPlain, kAad).error(), crypto::kErrKeyLength);
}

// Nothing but the tag remains, so a sealed value of exactly 16 bytes is valid and must not be
// refused as too short.
TEST(Crypto, AesGcmHandlesEmptyPlaintext) {
  auto sealed = crypto::aes256gcm_seal(kKey, kNonce, "", "ad");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), crypto::kGcmTagSize);
  auto opened = crypto::aes256gcm_open(kKey, kNonce, *sealed, "ad");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(Crypto, Sha256AndRandom) {
  EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto a = crypto::random_bytes(16);
  auto b = crypto::random_bytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  // Two equal 16-byte draws have a chance of 1 in 2^128, so equality means a broken source.
  EXPECT_NE(*a, *b);
  auto key = crypto::random_secret(32);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
}

TEST(Crypto, Argon2idMatchesTheReferenceVectorAndRejectsShortSalts) {
  // Reference implementation's Argon2id v1.3 vector: t=2, m=64 MiB, p=1.
  auto key = crypto::argon2id("password", "somesalt", {2, 65536, 1, 32});
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(crypto::to_hex(key->view()), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
  // Seven bytes, one below the eight that Argon2 requires; "somesalt" above is exactly eight.
  auto short_salt = crypto::argon2id("password", "1234567", {2, 19456, 1, 32});
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error(), crypto::kErrKeyDerivation);
}

TEST(SecretBytes, KeepsContentAcrossResizeMoveAndClone) {
  SecretBytes secret(std::string_view("abc"));
  secret.resize(5);
  // Growing fills with zero bytes. The length is given because a plain literal would end at the
  // first zero.
  EXPECT_EQ(secret.view(), std::string_view("abc\0\0", 5));
  secret.resize(2);
  EXPECT_EQ(secret.view(), "ab");
  SecretBytes copy = secret.clone();
  SecretBytes moved = std::move(secret);
  // The moved-from buffer must be empty, so that only one object still holds the secret.
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(moved.view(), "ab");
  EXPECT_TRUE(copy.equals("ab"));
  EXPECT_FALSE(copy.equals("ac"));
  moved.clear();
  EXPECT_TRUE(moved.empty());

  std::string password = "hunter2";
  SecretBytes taken = SecretBytes::take(std::move(password));
  EXPECT_EQ(taken.view(), "hunter2");
  // The caller's string must be empty afterwards, so the password does not linger in it.
  EXPECT_TRUE(password.empty());
}
