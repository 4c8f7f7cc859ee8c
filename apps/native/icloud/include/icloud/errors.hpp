// Error families of the vault cryptography and the key storage.
//
// Each family value is carried as its text, which is also the error code the
// transport answers. `VaultError` is what operations return when more than one
// family can fail them (the keychain runs the cryptography, sealing can hit a
// failure of the random source or the cipher); such a library failure belongs
// to no family and the request dispatcher answers it with its generic code.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace tallowmere::icloud {

enum class VaultCryptoError {
  invalidEncryptedVault,      // INVALID_ENCRYPTED_VAULT
  encryptedVaultTooLarge,     // ENCRYPTED_VAULT_TOO_LARGE
  wrongVault,                 // WRONG_VAULT
  wrongVaultKey,              // WRONG_VAULT_KEY
  wrongVaultRevision,         // WRONG_VAULT_REVISION
  wrongKeyRecipient,          // WRONG_KEY_RECIPIENT
  vaultAuthenticationFailed,  // VAULT_AUTHENTICATION_FAILED
};

enum class VaultKeychainError {
  unavailable,  // VAULT_KEYCHAIN_UNAVAILABLE: the key store refused the operation
  conflict,     // VAULT_KEYCHAIN_CONFLICT: an item with that account exists already
  itemMissing,  // VAULT_KEYCHAIN_ITEM_MISSING: no item, or its value is not readable text
};

std::string_view errorCode(VaultCryptoError error);
std::string_view errorCode(VaultKeychainError error);
// The value a code names; text that names no value parses to nothing.
std::optional<VaultCryptoError> parseVaultCryptoError(std::string_view code);
std::optional<VaultKeychainError> parseVaultKeychainError(std::string_view code);

inline std::ostream& operator<<(std::ostream& out, VaultCryptoError error) { return out << errorCode(error); }
inline std::ostream& operator<<(std::ostream& out, VaultKeychainError error) { return out << errorCode(error); }

// A failure of the random source, the cipher or the key agreement library
// that no family describes. `message` never holds secret material.
struct LibraryFailure {
  std::string message;
  friend bool operator==(const LibraryFailure&, const LibraryFailure&) = default;
};

class VaultError {
 public:
  VaultError(VaultCryptoError error) : value_(error) {}
  VaultError(VaultKeychainError error) : value_(error) {}
  VaultError(LibraryFailure failure) : value_(std::move(failure)) {}

  const VaultCryptoError* crypto() const { return std::get_if<VaultCryptoError>(&value_); }
  const VaultKeychainError* keychain() const { return std::get_if<VaultKeychainError>(&value_); }
  const LibraryFailure* library() const { return std::get_if<LibraryFailure>(&value_); }

  // The family code, or nothing for a library failure.
  std::optional<std::string_view> code() const;

  friend bool operator==(const VaultError&, const VaultError&) = default;
  friend bool operator==(const VaultError& a, VaultCryptoError b) { return a.crypto() && *a.crypto() == b; }
  friend bool operator==(const VaultError& a, VaultKeychainError b) { return a.keychain() && *a.keychain() == b; }
  friend std::ostream& operator<<(std::ostream& out, const VaultError& error);

 private:
  std::variant<VaultCryptoError, VaultKeychainError, LibraryFailure> value_;
};

}  // namespace tallowmere::icloud
