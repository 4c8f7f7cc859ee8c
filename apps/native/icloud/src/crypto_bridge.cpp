/*
 * Runs the vault's cryptographic operations, chosen by the name in a request: making, restoring,
 * granting and exporting keys, and sealing and opening snapshots. execute() calls run() and turns
 * its result into JSON. run() asks for more as it goes down: the identity needs nothing, other
 * operations need a vault id, then a key id, and the last group a key already in the store. Keys
 * that come from outside must open the snapshot sent along before they are saved. Opened documents
 * can also be checked for a known time zone, by a reader that keeps only what the check needs.
 */
#include "icloud/crypto_bridge.hpp"

#include <string>
#include <vector>

#include "base64_codec.hpp"
#include "icloud/time_zones.hpp"
#include "icloud/vault_key.hpp"
#include "json_scan.hpp"

namespace tallowmere::icloud {

namespace {

using common::Json;

const TransportError kInvalidRequest = VaultSyncError::invalidRequest;

// `ciphertext`: present, at most 75,497,472 bytes of text, standard base64,
// at most 50,331,648 decoded bytes. Everything else is INVALID_ENCRYPTED_VAULT.
std::expected<std::string, TransportError> decodedCiphertext(const VaultNativeRequest& request) {
  const auto invalid = std::unexpected(TransportError(VaultCryptoError::invalidEncryptedVault));
  if (!request.ciphertext || request.ciphertext->size() > VaultCryptoBridge::maximumCiphertextTextBytes) {
    return invalid;
  }
  // The decoded size is known from the text's length before decoding.
  if (request.ciphertext->size() / 4 * 3 > VaultCryptoBridge::maximumCiphertextBytes + 2) return invalid;
  // The bound above leaves two bytes of slack because padding makes the estimate too high by up to
  // two: one byte is four characters of text, counted as three. The exact size is tested after
  // decoding.
  auto decoded = detail::base64_decode(*request.ciphertext);
  if (!decoded || decoded->size() > VaultCryptoBridge::maximumCiphertextBytes) return invalid;
  return std::move(*decoded);
}

// Keeps, of a whole JSON text, the root's kind and the root's
// `workspace`.`timezone`; later copies of a repeated key win.
class DocumentTimeZoneReader {
 public:
  enum class Root { none, object, array, scalar };
  enum class Zone { missing, text, other };

  Root root = Root::none;
  bool workspaceIsObject = false;
  Zone zone = Zone::missing;
  std::string timezone;

  bool beginObject() {
    valueStarts(Root::object);
    // Asked before the push, because workspaceValue() recognises the value by a depth of one.
    const bool entersWorkspace = workspaceValue();
    stack_.push_back('{');
    if (entersWorkspace) inWorkspace_ = true;
    return true;
  }
  bool endObject() {
    stack_.pop_back();
    // The workspace object lies at depth two. Closing it leaves one open container and ends the
    // workspace; closing an object nested deeper leaves at least two and does not.
    if (stack_.size() < 2) inWorkspace_ = false;
    return true;
  }
  bool beginArray() {
    valueStarts(Root::array);
    stack_.push_back('[');
    return true;
  }
  bool endArray() {
    stack_.pop_back();
    return true;
  }
  bool key(std::string_view name) {
    // Only two levels of names matter. In {"workspace":{"timezone":"UTC"}} the first name is taken
    // at depth one and the second at depth two; deeper names are ignored, so a timezone nested
    // further down does not count.
    if (stack_.size() == 1) topKey_ = name;
    if (stack_.size() == 2 && inWorkspace_) workspaceKey_ = name;
    return true;
  }
  bool string(detail::JsonString& value) {
    if (timezoneValue()) {
      zone = Zone::text;
      timezone = value.view();
      return true;
    }
    return scalar();
  }
  bool number(std::string_view) { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool null() { return scalar(); }

 private:
  bool workspaceValue() const { return stack_.size() == 1 && stack_[0] == '{' && topKey_ == "workspace"; }
  bool timezoneValue() const { return stack_.size() == 2 && inWorkspace_ && workspaceKey_ == "timezone"; }

  bool scalar() {
    valueStarts(Root::scalar);
    return true;
  }

  // Called when any value begins, before a container is entered.
  void valueStarts(Root kind) {
    if (stack_.empty()) {
      root = kind;
    } else if (workspaceValue()) {
      // A repeated `workspace` starts from nothing: {"workspace":{"timezone":"UTC"},"workspace":1}
      // ends with no object and no zone, although the first copy was good.
      workspaceIsObject = kind == Root::object;
      zone = Zone::missing;
      timezone.clear();
      workspaceKey_.clear();
    } else if (timezoneValue()) {
      zone = Zone::other;
    }
  }

  std::vector<char> stack_;
  std::string topKey_;
  std::string workspaceKey_;
  bool inWorkspace_ = false;
};

}  // namespace

std::expected<void, TransportError> checkVaultDocumentTimeZone(std::string_view document) {
  const auto notJson = std::unexpected(TransportError(OperationFailure{"the vault document is not JSON"}));
  // The text is scanned to its end before anything is judged, since a later copy of a key can
  // replace an earlier one. Text that is not JSON is an operation failure, while an object without
  // a known zone is an invalid request.
  DocumentTimeZoneReader reader;
  detail::JsonScanner scanner(document);
  if (!scanner.run(reader)) return notJson;
  // A root array is JSON, just not a vault document; a lone scalar is not
  // accepted as a document at all.
  if (reader.root == DocumentTimeZoneReader::Root::scalar) return notJson;
  if (reader.root != DocumentTimeZoneReader::Root::object || !reader.workspaceIsObject ||
      reader.zone != DocumentTimeZoneReader::Zone::text || !isKnownTimeZone(reader.timezone)) {
    return std::unexpected(kInvalidRequest);
  }
  return {};
}

std::expected<Json, TransportError> VaultCryptoBridge::execute(const VaultNativeRequest& request) const {
  auto result = run(request);
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto* bytes = std::get_if<BytesResult>(&*result)) return Json{{std::string(bytes->name), detail::base64_encode(bytes->bytes)}};
  return std::move(std::get<Json>(*result));
}

std::expected<CryptoResult, TransportError> VaultCryptoBridge::run(const VaultNativeRequest& request) const {
  const std::string& operation = request.operation;
  const auto invalid = std::unexpected(kInvalidRequest);

  if (operation == "cryptoIdentity") {
    auto identity = keys_.recipientIdentity();
    if (!identity) return std::unexpected(TransportError(identity.error()));
    return Json{{"publicKey", detail::base64_encode(identity->publicKey())},
                {"device", identity->publicKeyFingerprint()}};
  }
  if (!request.id) return invalid;
  const Uuid& vaultID = *request.id;

  // With a key id this loads the stored key and saves it again, and a key that cannot be loaded is
  // an error, not a reason to make a new one. Without an id a new key is generated. Either way the
  // reply names the key.
  if (operation == "cryptoCreateKey") {
    auto key = request.keyID ? keys_.load(vaultID, *request.keyID) : VaultKeyMaterial::generate(vaultID);
    if (!key) return std::unexpected(TransportError(key.error()));
    if (auto saved = keys_.save(*key); !saved) return std::unexpected(TransportError(saved.error()));
    return Json{{"vaultID", vaultID.lower()}, {"keyID", key->keyID().lower()}};
  }
  if (!request.keyID) return invalid;
  const Uuid& keyID = *request.keyID;

  if (operation == "cryptoRestoreKey" || operation == "cryptoAcceptGrant") {
    if (!request.revision) return invalid;
    std::expected<VaultKeyMaterial, TransportError> key = std::unexpected(kInvalidRequest);
    if (operation == "cryptoRestoreKey") {
      if (!request.recoveryCode) return invalid;
      auto recovered = VaultKeyMaterial::recover(request.recoveryCode->view(), vaultID, keyID);
      if (!recovered) return std::unexpected(TransportError(recovered.error()));
      key = std::move(*recovered);
    } else {
      if (!request.grant) return invalid;
      auto identity = keys_.recipientIdentity();
      if (!identity) return std::unexpected(TransportError(identity.error()));
      auto accepted = identity->acceptReadAccess(*request.grant, vaultID, keyID);
      if (!accepted) return std::unexpected(TransportError(accepted.error()));
      key = std::move(*accepted);
    }
    // Proof: the key must open the vault's current snapshot before it is kept.
    auto envelope = decodedCiphertext(request);
    if (!envelope) return std::unexpected(envelope.error());
    auto opened = key->openSnapshot(*envelope, *request.revision);
    if (!opened) return std::unexpected(TransportError(opened.error()));
    // The plaintext served only as proof, so it is erased at once and no part of it is returned.
    wipe(*opened);
    if (auto saved = keys_.save(*key); !saved) return std::unexpected(TransportError(saved.error()));
    return Json{{"vaultID", vaultID.lower()}, {"keyID", keyID.lower()}};
  }

  // The operations below work with a stored key, so a missing key is reported before their own
  // fields are looked at.
  auto key = keys_.load(vaultID, keyID);
  if (!key) return std::unexpected(TransportError(key.error()));

  if (operation == "cryptoSeal") {
    if (!request.plaintext || !request.revision) return invalid;
    if (request.timezone && !isKnownTimeZone(*request.timezone)) return invalid;
    auto envelope = key->sealSnapshot(*request.plaintext, *request.revision);
    if (!envelope) return std::unexpected(TransportError(envelope.error()));
    return BytesResult("ciphertext", std::move(*envelope));
  }
  if (operation == "cryptoOpen" || operation == "cryptoOpenDocument") {
    if (!request.revision) return invalid;
    auto envelope = decodedCiphertext(request);
    if (!envelope) return std::unexpected(envelope.error());
    auto opened = key->openSnapshot(*envelope, *request.revision);
    if (!opened) return std::unexpected(TransportError(opened.error()));
    BytesResult document("plaintext", std::move(*opened));
    // Both operations decrypt alike; this one also withholds the plaintext when its time zone is
    // missing or unknown.
    if (operation == "cryptoOpenDocument") {
      if (auto checked = checkVaultDocumentTimeZone(document.bytes); !checked) return std::unexpected(checked.error());
    }
    return document;
  }
  if (operation == "cryptoExportRecovery") {
    const SecretBytes code = key->recoveryCode();
    return Json{{"recoveryCode", std::string(code.view())}};
  }
  if (operation == "cryptoGrant") {
    // The public key is the one the recipient's cryptoIdentity answers, and the grant goes back to
    // that recipient for cryptoAcceptGrant.
    if (!request.publicKey) return invalid;
    auto grant = key->grantReadAccess(*request.publicKey);
    if (!grant) return std::unexpected(TransportError(grant.error()));
    return Json{{"grant", detail::base64_encode(*grant)}};
  }
  return invalid;
}

}  // namespace tallowmere::icloud
