/*
 * Wraps OpenSSL's EVP interface for X25519 key pairs and agreement and for HKDF-SHA256. Keys go in
 * and out as raw bytes of fixed size; each call builds its own EVP objects and frees them on
 * return, so calls share no state here. Agreement yields a raw secret, which hkdf_sha256 can turn
 * into a key of the wanted length. OpenSSL failures come back as fixed texts, without OpenSSL's
 * own error detail.
 */
#include "icloud/key_agreement.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "common/crypto.hpp"

namespace tallowmere::icloud {

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every early return below.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The view need not end in NUL, so callers pass its size alongside.
const unsigned char* bytes(std::string_view view) { return reinterpret_cast<const unsigned char*>(view.data()); }

// The result is empty when OpenSSL refuses the bytes; callers must test it before use.
Pkey private_key_of(std::string_view raw) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
}

Pkey public_key_of(std::string_view raw) {
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
}

}  // namespace

std::expected<SecretBytes, std::string> x25519_generate_private_key() {
  // Any 32 random bytes are a private key; the scalar is clamped when used.
  return crypto::random_secret(kX25519KeySize);
}

std::expected<std::string, std::string> x25519_public_key(std::string_view private_key) {
  if (private_key.size() != kX25519KeySize) return fail(kErrX25519KeyLength);
  Pkey key = private_key_of(private_key);
  if (!key) return fail(kErrX25519Key);
  std::string out(kX25519KeySize, '\0');
  // Goes in as the room in `out` and comes back as the bytes written, hence the check against the
  // key size.
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1 ||
      length != kX25519KeySize) {
    return fail(kErrX25519Key);
  }
  return out;
}

bool x25519_is_public_key(std::string_view public_key) {
  // OpenSSL takes any 32 bytes as an X25519 public key, so a small-order point passes here and is
  // refused later, in x25519_shared_secret.
  return public_key.size() == kX25519KeySize && public_key_of(public_key) != nullptr;
}

std::expected<SecretBytes, std::string> x25519_shared_secret(std::string_view private_key,
                                                             std::string_view public_key) {
  if (private_key.size() != kX25519KeySize || public_key.size() != kX25519KeySize) {
    return fail(kErrX25519KeyLength);
  }
  Pkey own = private_key_of(private_key);
  Pkey peer = public_key_of(public_key);
  if (!own || !peer) return fail(kErrX25519Key);
  PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  // The order matters: a peer can be set only once derive_init has prepared the context for
  // derivation.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return fail(kErrX25519Agreement);
  }
  SecretBytes secret(kX25519KeySize);
  std::size_t length = secret.size();
  // OpenSSL refuses to derive an all-zero secret (a small-order peer key).
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != kX25519KeySize) {
    return fail(kErrX25519Agreement);
  }
  return secret;
}

std::expected<SecretBytes, std::string> hkdf_sha256(std::string_view input_key, std::string_view salt,
                                                    std::string_view info, std::size_t length) {
  // HKDF yields at most 255 blocks of one hash length: 255 * 32 = 8160 bytes pass, 8161 are
  // refused.
  if (length == 0 || length > 255 * 32) return fail(kErrHkdf);
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return fail(kErrHkdf);
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return fail(kErrHkdf);

  char digest[] = "SHA256";
  // Room for digest, key, salt, info and the end marker. With a salt but no info, n ends at 3 and
  // the marker goes into params[3]. The entries point at `digest` and the caller's bytes, which
  // must stay alive until EVP_KDF_derive returns.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(input_key.data()),
                                                  input_key.size());
  // Without a salt parameter HKDF uses HashLen zero bytes, as RFC 5869 says.
  if (!salt.empty()) {
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size());
  }
  if (!info.empty()) {
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();

  SecretBytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return fail(kErrHkdf);
  return out;
}

}  // namespace tallowmere::icloud
