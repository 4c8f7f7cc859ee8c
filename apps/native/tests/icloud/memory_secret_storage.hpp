// An in-memory item store for unit tests of the keychain logic. It keeps the
// contract of the real store: `add` never replaces, `remove` of a missing item
// succeeds, and a store switched to unavailable refuses everything.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "icloud/keychain.hpp"

namespace tallowmere::icloud::testing {

class MemorySecretStorage final : public VaultSecretStorage {
 public:
  std::map<std::string, std::string, std::less<>> items;
  bool unavailable = false;
  // Runs at the start of every `add`, so a test can slip in a competing item.
  std::function<void(std::string_view account)> beforeAdd;

  std::expected<std::optional<SecretBytes>, VaultKeychainError> read(std::string_view account) override {
    if (unavailable) return std::unexpected(VaultKeychainError::unavailable);
    auto found = items.find(account);
    if (found == items.end()) return std::optional<SecretBytes>();
    return std::optional<SecretBytes>(SecretBytes(found->second));
  }

  std::expected<void, VaultKeychainError> add(std::string_view account, std::string_view value) override {
    if (beforeAdd) beforeAdd(account);
    if (unavailable) return std::unexpected(VaultKeychainError::unavailable);
    if (!items.emplace(std::string(account), std::string(value)).second) {
      return std::unexpected(VaultKeychainError::conflict);
    }
    return {};
  }

  std::expected<void, VaultKeychainError> remove(std::string_view account) override {
    if (unavailable) return std::unexpected(VaultKeychainError::unavailable);
    if (auto found = items.find(account); found != items.end()) items.erase(found);
    return {};
  }
};

}  // namespace tallowmere::icloud::testing
