/*
 * Translates the crypto and keychain error enums to text codes and back, and prints a VaultError.
 * One table per enum serves both directions, so errorCode and the parse functions cannot disagree.
 * VaultError::code picks the table by the kind of error held, and operator<< prints that code or,
 * without one, the library's message.
 */
#include "icloud/errors.hpp"

#include <array>
#include <utility>

namespace tallowmere::icloud {

namespace {

// The size must match the rows: too small fails to compile, too large leaves a pair with empty
// text that value_of would find for an empty code.
constexpr std::array<std::pair<VaultCryptoError, std::string_view>, 7> kCryptoCodes{{
    {VaultCryptoError::invalidEncryptedVault, "INVALID_ENCRYPTED_VAULT"},
    {VaultCryptoError::encryptedVaultTooLarge, "ENCRYPTED_VAULT_TOO_LARGE"},
    {VaultCryptoError::wrongVault, "WRONG_VAULT"},
    {VaultCryptoError::wrongVaultKey, "WRONG_VAULT_KEY"},
    {VaultCryptoError::wrongVaultRevision, "WRONG_VAULT_REVISION"},
    {VaultCryptoError::wrongKeyRecipient, "WRONG_KEY_RECIPIENT"},
    {VaultCryptoError::vaultAuthenticationFailed, "VAULT_AUTHENTICATION_FAILED"},
}};

constexpr std::array<std::pair<VaultKeychainError, std::string_view>, 3> kKeychainCodes{{
    {VaultKeychainError::unavailable, "VAULT_KEYCHAIN_UNAVAILABLE"},
    {VaultKeychainError::conflict, "VAULT_KEYCHAIN_CONFLICT"},
    {VaultKeychainError::itemMissing, "VAULT_KEYCHAIN_ITEM_MISSING"},
}};

template <class Enum, std::size_t N>
std::string_view code_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [entry, code] : table) {
    if (entry == value) return code;
  }
  // A value without a row gives an empty view, not a failure, so a new enumerator needs a row in
  // its table.
  return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& table, std::string_view code) {
  for (const auto& [entry, text] : table) {
    // Case counts: "WRONG_VAULT" gives wrongVault, "wrong_vault" gives nullopt.
    if (text == code) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string_view errorCode(VaultCryptoError error) { return code_of(kCryptoCodes, error); }
std::string_view errorCode(VaultKeychainError error) { return code_of(kKeychainCodes, error); }

std::optional<VaultCryptoError> parseVaultCryptoError(std::string_view code) { return value_of(kCryptoCodes, code); }
std::optional<VaultKeychainError> parseVaultKeychainError(std::string_view code) {
  return value_of(kKeychainCodes, code);
}

std::optional<std::string_view> VaultError::code() const {
  if (const auto* error = crypto()) return errorCode(*error);
  if (const auto* error = keychain()) return errorCode(*error);
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const VaultError& error) {
  if (auto code = error.code()) return out << *code;
  // Reached when neither crypto() nor keychain() holds an error, so library() is expected to hold
  // one.
  return out << "library failure: " << error.library()->message;
}

}  // namespace tallowmere::icloud
