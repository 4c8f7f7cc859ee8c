// X25519 (RFC 7748) and HKDF-SHA256 (RFC 5869) through our wrappers, with the
// RFCs' own test vectors.
#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "icloud/key_agreement.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::from_hex;

// Checks the X25519 and HKDF wrappers against published answers first, then against properties
// that must hold for any key. Binary inputs are decoded from hex or built byte by byte, and
// results are turned back into lower-case hex so that a mismatch is readable. Results are asserted
// before they are dereferenced, since reading the value of a failed one is undefined. The refusal
// tests compare exact error constants where callers can tell the causes apart.
std::string hex(std::string_view bytes) { return crypto::to_hex(bytes); }

TEST(X25519, Rfc7748FunctionVectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* output;
  };
  // These scalars are not clamped, and the second u has the top bit of its last byte (0x93) set.
  // The outputs match only if the scalar is clamped and that bit of u is masked on the way in.
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) {
    // The shared-secret call is used here as the bare X25519 function: u is an arbitrary
    // coordinate, not a key derived from a known private key.
    auto shared = x25519_shared_secret(from_hex(c.scalar), from_hex(c.u));
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(hex(shared->view()), c.output);
  }
}

TEST(X25519, Rfc7748DiffieHellman) {
  const std::string alicePrivate = from_hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  const std::string bobPrivate = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto alicePublic = x25519_public_key(alicePrivate);
  auto bobPublic = x25519_public_key(bobPrivate);
  ASSERT_TRUE(alicePublic && bobPublic);
  EXPECT_EQ(hex(*alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(*bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

  // Both directions are compared with the published secret, not merely with each other, since two
  // equally wrong results would also agree.
  const char* expected = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  auto aliceShared = x25519_shared_secret(alicePrivate, *bobPublic);
  auto bobShared = x25519_shared_secret(bobPrivate, *alicePublic);
  ASSERT_TRUE(aliceShared && bobShared);
  EXPECT_EQ(hex(aliceShared->view()), expected);
  EXPECT_EQ(hex(bobShared->view()), expected);
}

TEST(X25519, RefusesSmallOrderPeersAndWrongLengths) {
  const std::string privateKey = from_hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  // u = 0 and u = 1 are of small order: the shared secret would be all zeros.
  std::string zero(32, '\0');
  std::string one(32, '\0');
  // Coordinates are little-endian, so setting the first byte makes u = 1.
  one[0] = 1;
  EXPECT_EQ(x25519_shared_secret(privateKey, zero).error(), kErrX25519Agreement);
  EXPECT_EQ(x25519_shared_secret(privateKey, one).error(), kErrX25519Agreement);

  EXPECT_EQ(x25519_shared_secret(privateKey, std::string(31, 'x')).error(), kErrX25519KeyLength);
  // The peer here is the small-order value refused above with the agreement error. Getting the
  // length error instead shows that the private key's length is checked before any agreement is
  // tried.
  EXPECT_EQ(x25519_shared_secret(privateKey.substr(1), one).error(), kErrX25519KeyLength);
  EXPECT_FALSE(x25519_public_key(std::string(33, 'x')));
  EXPECT_FALSE(x25519_is_public_key(std::string(33, 'x')));
  // An arbitrary 32-byte string is accepted as a public key, so passing this check does not
  // promise that an agreement with it will succeed.
  EXPECT_TRUE(x25519_is_public_key(std::string(32, 'x')));
}

TEST(X25519, GeneratedKeysAgree) {
  auto a = x25519_generate_private_key();
  auto b = x25519_generate_private_key();
  ASSERT_TRUE(a && b);
  // Two generated keys must differ; a generator returning a constant would still pass the
  // agreement check below.
  EXPECT_FALSE(a->equals(b->view()));
  auto aPublic = x25519_public_key(a->view());
  auto bPublic = x25519_public_key(b->view());
  ASSERT_TRUE(aPublic && bPublic);
  auto ab = x25519_shared_secret(a->view(), *bPublic);
  auto ba = x25519_shared_secret(b->view(), *aPublic);
  ASSERT_TRUE(ab && ba);
  EXPECT_TRUE(ab->equals(ba->view()));
}

// Builds the consecutive bytes from up to but not including to. The bounds are int so that to can
// be 0x100, which lets the last byte be 0xff: range(0xb0, 0x100) gives 80 bytes.
std::string range(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out.push_back(static_cast<char>(i));
  return out;
}

TEST(Hkdf, Rfc5869Sha256Vectors) {
  struct Case {
    // Held as std::string because some inputs begin with a zero byte, at which a C string would
    // end.
    std::string ikm, salt, info;
    std::size_t length;
    const char* okm;
  };
  // SHA-256 yields 32 bytes per expansion block, so 42 bytes need two blocks and 82 need three,
  // the last one cut to 18 bytes. This covers both the chaining of blocks and the truncation.
  const Case cases[] = {
      {std::string(22, '\x0b'), range(0x00, 0x0d), range(0xf0, 0xfa), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      // Empty salt and info.
      {std::string(22, '\x0b'), "", "", 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    auto okm = hkdf_sha256(c.ikm, c.salt, c.info, c.length);
    ASSERT_TRUE(okm) << okm.error();
    EXPECT_EQ(hex(okm->view()), c.okm);
  }
}

TEST(Hkdf, RefusesImpossibleLengths) {
  EXPECT_EQ(hkdf_sha256("key", "salt", "info", 0).error(), kErrHkdf);
  // HKDF numbers its blocks with a single byte, so the limit is 255 blocks of 32 bytes: 8160
  // passes and 8161 is refused.
  EXPECT_EQ(hkdf_sha256("key", "salt", "info", 255 * 32 + 1).error(), kErrHkdf);
  EXPECT_TRUE(hkdf_sha256("key", "salt", "info", 255 * 32));
}

}  // namespace
}  // namespace tallowmere::icloud
