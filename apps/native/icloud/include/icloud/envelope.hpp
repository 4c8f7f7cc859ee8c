// The three envelope formats of the cloud vault transport and their strict
// reader.
//
//   SnapshotEnvelope  an encrypted vault snapshot (at most 50,331,648 bytes)
//   KeyGrantEnvelope  a vault key wrapped for one other device (4,096 bytes)
//   RecoveryEnvelope  the body of a recovery code; holds the raw key (512 bytes)
//
// Writers emit compact JSON, members in the order of the struct, ids as
// upper-case UUID text, byte strings as standard base64 with padding.
//
// Readers: a document above its type's byte limit is ENCRYPTED_VAULT_TOO_LARGE
// before any parsing; everything else that is wrong with a document is
// INVALID_ENCRYPTED_VAULT. A document must be a JSON object whose member names
// are exactly the type's set (any order); strings accept every JSON escape;
// UUIDs are read in either case; byte strings must be canonical standard
// base64 (padding present, unused bits zero). Our own choices where JSON
// leaves room: a repeated member name, a number with a fraction or an
// exponent, and an integer outside the signed 64-bit range are all rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/secret.hpp"
#include "icloud/errors.hpp"
#include "icloud/uuid.hpp"

namespace tallowmere::icloud {

inline constexpr std::string_view kSnapshotFormat = "Tallowmere.VaultSnapshot";
inline constexpr std::string_view kKeyGrantFormat = "Tallowmere.VaultKeyGrant";
inline constexpr std::string_view kReadOnlyPermission = "read-only";
inline constexpr std::int64_t kEnvelopeVersion = 1;

// AES-256-GCM combined box: nonce, ciphertext, tag.
inline constexpr std::size_t kSealedOverhead = 12 + 16;
inline constexpr std::size_t kMinimumSealedSnapshotBytes = kSealedOverhead;
inline constexpr std::size_t kMaximumSealedSnapshotBytes = 33'554'432 + kSealedOverhead;

// A member name of an envelope document.
using EnvelopeField = std::string_view;

// The top-level members of a parsed envelope document. Values are JSON
// strings or integers. A string without escapes is a view of the parsed
// text; one with escapes is decoded into a wiping container (a recovery
// envelope's `key` is the raw vault key).
class EnvelopeDocument {
 public:
  struct Member {
    std::string name;
    std::variant<std::string_view, SecretBytes, std::int64_t> value;
  };

  // Parses one JSON object; INVALID_ENCRYPTED_VAULT for anything else. The
  // document refers to `json`, which must outlive it.
  static std::expected<EnvelopeDocument, VaultCryptoError> parse(std::string_view json);

  const std::vector<Member>& members() const { return members_; }
  // Typed member reads; INVALID_ENCRYPTED_VAULT when missing or of another type.
  std::expected<std::string_view, VaultCryptoError> text(EnvelopeField name) const;
  std::expected<std::int64_t, VaultCryptoError> integer(EnvelopeField name) const;
  std::expected<Uuid, VaultCryptoError> uuid(EnvelopeField name) const;
  std::expected<std::string, VaultCryptoError> bytes(EnvelopeField name) const;
  std::expected<SecretBytes, VaultCryptoError> secretBytes(EnvelopeField name) const;

 private:
  const Member* find(EnvelopeField name) const;
  std::vector<Member> members_;
};

// Succeeds only when the document's member names equal `expected` exactly.
std::expected<void, VaultCryptoError> checkFields(const EnvelopeDocument& document,
                                                  std::initializer_list<EnvelopeField> expected);

struct SnapshotEnvelope {
  static constexpr std::size_t limit = 50'331'648;

  std::string format;
  std::int64_t version = 0;
  Uuid vaultID;
  Uuid keyID;
  std::int64_t revision = 0;
  std::string sealed;  // the combined box, decoded

  std::string encode() const;
  // encode() with `sealed` (`sealedSize` bytes, `sealed` itself unused)
  // written by `fill` straight into the text's buffer, then encoded there.
  std::expected<std::string, std::string> encodeFilled(
      std::size_t sealedSize, const std::function<std::expected<void, std::string>(char*)>& fill) const;
  static std::expected<SnapshotEnvelope, VaultCryptoError> read(const EnvelopeDocument& document);
};

struct KeyGrantEnvelope {
  static constexpr std::size_t limit = 4'096;

  std::string format;
  std::int64_t version = 0;
  Uuid vaultID;
  Uuid keyID;
  std::string recipient;
  std::string permission;
  std::string ephemeralPublicKey;  // decoded
  std::string sealed;              // decoded

  std::string encode() const;
  static std::expected<KeyGrantEnvelope, VaultCryptoError> read(const EnvelopeDocument& document);
};

struct RecoveryEnvelope {
  static constexpr std::size_t limit = 512;

  std::int64_t version = 0;
  Uuid vaultID;
  Uuid keyID;
  SecretBytes key;  // the raw vault key

  // The document holds the key, so it comes back in a wiping container.
  SecretBytes encode() const;
  static std::expected<RecoveryEnvelope, VaultCryptoError> read(const EnvelopeDocument& document);
};

// The strict reader: size limit first, then the JSON object, then the
// envelope's own member set and member types.
template <class Envelope>
std::expected<Envelope, VaultCryptoError> decode(std::string_view bytes, std::size_t limit) {
  if (bytes.size() > limit) return std::unexpected(VaultCryptoError::encryptedVaultTooLarge);
  auto document = EnvelopeDocument::parse(bytes);
  if (!document) return std::unexpected(document.error());
  return Envelope::read(*document);
}

// Reads and checks a snapshot envelope without opening it: format and
// version (INVALID_ENCRYPTED_VAULT), then the vault (WRONG_VAULT), then the
// revision, which must be at least 1 and the expected one
// (WRONG_VAULT_REVISION), then the length of `sealed` (INVALID_ENCRYPTED_VAULT).
// The key id is left to the opener.
std::expected<SnapshotEnvelope, VaultCryptoError> validatedSnapshotEnvelope(std::string_view bytes,
                                                                            const Uuid& expectedVaultID,
                                                                            std::int64_t expectedRevision);

}  // namespace tallowmere::icloud
