// The nine crypto operations of the transport: vault keys are used without
// ever leaving this device's key store. Results are JSON objects of strings;
// ids in results are lower case, bytes standard base64.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/secret.hpp"
#include "icloud/keychain.hpp"
#include "icloud/request.hpp"
#include "icloud/transport_error.hpp"

namespace tallowmere::icloud {

// A result that is one member of bytes (the sealed snapshot of cryptoSeal,
// the opened document of cryptoOpen and cryptoOpenDocument), kept raw so
// that the answer frame writes their base64 straight into its text. They may
// be a document: wiped when they go.
struct BytesResult {
  std::string_view name;
  std::string bytes;

  BytesResult(std::string_view member, std::string&& value) : name(member), bytes(std::move(value)) {}
  BytesResult(BytesResult&&) = default;
  BytesResult& operator=(BytesResult&&) = default;
  ~BytesResult() { wipe(bytes); }
};
using CryptoResult = std::variant<common::Json, BytesResult>;

class VaultCryptoBridge {
 public:
  // Largest `ciphertext` text, and largest envelope it may decode to.
  static constexpr std::size_t maximumCiphertextTextBytes = 75'497'472;
  static constexpr std::size_t maximumCiphertextBytes = 50'331'648;

  explicit VaultCryptoBridge(VaultKeychain keys) : keys_(std::move(keys)) {}

  // The result as JSON, bytes as base64.
  std::expected<common::Json, TransportError> execute(const VaultNativeRequest& request) const;
  // The same, a result of bytes left raw.
  std::expected<CryptoResult, TransportError> run(const VaultNativeRequest& request) const;

 private:
  VaultKeychain keys_;
};

// The opened bytes must be a JSON object whose `workspace` object holds a
// `timezone` naming a known time zone: INVALID_REQUEST otherwise. Bytes that
// are not a JSON document at all (including a lone scalar) are an
// OperationFailure. Nothing else of the document is looked at.
std::expected<void, TransportError> checkVaultDocumentTimeZone(std::string_view document);

}  // namespace tallowmere::icloud
