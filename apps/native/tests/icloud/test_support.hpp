// Helpers shared by the vault cryptography tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/secret.hpp"
#include "icloud/uuid.hpp"
#include "icloud/vault_key.hpp"

namespace tallowmere::icloud::testing {

inline std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline SecretBytes secret_from_hex(std::string_view hex) { return SecretBytes(from_hex(hex)); }

inline Uuid uuid(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) ADD_FAILURE() << "not a UUID: " << text;
  return id.value_or(Uuid());
}

inline Uuid randomId() { return *Uuid::random(); }

inline VaultKeyMaterial newKey(const Uuid& vaultID = randomId()) {
  auto key = VaultKeyMaterial::generate(vaultID);
  EXPECT_TRUE(key);
  return std::move(*key);
}

// A JSON document with one member set to another value (members come out in
// another order, which readers accept).
inline std::string withMember(std::string_view document, const char* member, const nlohmann::json& value) {
  auto parsed = nlohmann::json::parse(document);
  parsed[member] = value;
  return parsed.dump();
}

// The vectors made by fixtures/make_vault_crypto_vectors.py with an
// independent implementation.
inline const nlohmann::json& vectors() {
  static const nlohmann::json document = [] {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "vault_crypto_vectors.json";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }();
  return document;
}

}  // namespace tallowmere::icloud::testing
