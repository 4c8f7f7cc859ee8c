// The transport's request dispatcher: the bytes of one request in, the bytes
// of one answer frame out.
//
// It decodes the request record, sends the crypto operations to
// VaultCryptoBridge and the storage operations to the vault store, and runs
// the checks that every operation of a kind shares (protocol version, signed-in
// user, container, entitlements, account before and after, device,
// cancellation). Answers are {"ok":true,"result":...} or
// {"ok":false,"error":CODE}; an answer that cannot be written or is larger
// than maximumResponseBytes is replaced by the fixed fallback answer.
//
// One instance serves every request. Its own state (the container and the
// store made on first use) is touched only while holding its executor lock,
// which a request gives up only while a store call works: requests interleave
// at those points and nowhere else.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "icloud/crypto_bridge.hpp"
#include "icloud/keychain.hpp"
#include "icloud/request.hpp"
#include "icloud/transport_error.hpp"
#include "icloud/transport_settings.hpp"
#include "icloud/vault_store.hpp"

namespace tallowmere::icloud {

class VaultTransportBridge {
 public:
  static constexpr std::size_t maximumRequestBytes = 75'497'472;    // 0x4800000
  static constexpr std::size_t maximumResponseBytes = 100'663'296;  // 0x6000000
  static constexpr std::string_view fallbackAnswer = R"({"ok":false,"error":"ENCRYPTED_VAULT_TOO_LARGE"})";

  // `storeFactory` makes the store on the first storage operation that passes
  // every check; `keyStorage` holds the users' vault keys and identities.
  explicit VaultTransportBridge(TransportSettings settings, VaultStoreFactory storeFactory = {},
                                std::shared_ptr<VaultSecretStorage> keyStorage = SystemVaultSecretStorage::shared());

  // Never fails and never answers nothing.
  std::string request(std::string_view bytes, const Cancellation& cancellation);

  // The container identifier when it is usable: begins "iCloud.", at most
  // 255 bytes, only ASCII letters, digits, "." and "-".
  static bool acceptsContainer(std::string_view identifier);
  const std::optional<std::string>& containerIdentifier() const { return containerIdentifier_; }

  // An answer object as compact JSON, or the fallback answer.
  static std::string encode(const common::Json& answer);
  // The frame encode() writes for {"ok":true,"result":{name: base64 of the
  // bytes}}, the base64 written straight into it.
  static std::string encode(const BytesResult& result);
  static std::string errorAnswer(std::string_view code);

 private:
  using Result = std::expected<common::Json, TransportError>;
  using Answer = std::expected<CryptoResult, TransportError>;

  Answer dispatch(std::string_view bytes, const Cancellation& cancellation, std::unique_lock<std::mutex>& lock);
  Answer crypto(const VaultNativeRequest& request, const Cancellation& cancellation);
  Result storage(const VaultNativeRequest& request, const Cancellation& cancellation,
                 std::unique_lock<std::mutex>& lock);
  Result status(const VaultNativeRequest& request, VaultStore& store, const Cancellation& cancellation,
                std::unique_lock<std::mutex>& lock);
  Result operation(const VaultNativeRequest& request, VaultStore& store, const Cancellation& cancellation,
                   std::unique_lock<std::mutex>& lock);
  bool entitled() const;

  const std::optional<std::string> containerIdentifier_;
  const TransportSettings settings_;
  const VaultStoreFactory storeFactory_;
  const std::shared_ptr<VaultSecretStorage> keyStorage_;

  std::mutex executor_;
  std::shared_ptr<VaultStore> store_;
};

// Whether text is a URL reference a share link could be: non-empty, only
// the characters URLs are made of, percent escapes complete, and a scheme,
// when there is one, of a letter followed by letters, digits, "+", "-", ".".
bool isParsableUrl(std::string_view text);

}  // namespace tallowmere::icloud
