// The cloud record store behind the storage operations, as the request
// dispatcher sees it, and the cancellation flag a request's task carries.
//
// Every store call blocks while the store works and may be interrupted by the
// request's cancellation; the dispatcher lets other requests run meanwhile.
// Failures are VaultSyncError, VaultCryptoError, CloudStoreError (passed on
// unchanged), TransportCode::cancelled, or an OperationFailure.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "icloud/request.hpp"
#include "icloud/transport_error.hpp"
#include "icloud/uuid.hpp"

namespace tallowmere::icloud {

// Cooperative cancellation of one request: set once from any thread, read
// at the request's checks.
class Cancellation {
 public:
  void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

template <class T>
using StoreResult = std::expected<T, TransportError>;

class VaultStore {
 public:
  virtual ~VaultStore() = default;

  // True for an available account, false when there is none or it is
  // restricted; ICLOUD_TEMPORARILY_UNAVAILABLE while its state cannot be
  // determined or passes.
  virtual StoreResult<bool> accountAvailable(const Cancellation& cancellation) = 0;
  // Lower-case SHA-256 hex of the account's user record name.
  virtual StoreResult<std::string> accountIdentity(const Cancellation& cancellation) = 0;
  // Vault entries: private vaults, then shared ones.
  virtual StoreResult<common::Json> list(const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> create(const Uuid& vaultID, const std::string& device,
                                           const std::string& ciphertext, const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> read(const ZoneID& zone, bool shared, const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> head(const ZoneID& zone, bool shared, const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> publish(const ZoneID& zone, bool shared, const std::string& device,
                                            std::int64_t epoch, std::int64_t revision, const std::string& ciphertext,
                                            const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> claim(const ZoneID& zone, bool shared, const std::string& device,
                                          std::int64_t expectedEpoch, std::int64_t expectedRevision,
                                          const std::string& expectedChangeTag, const Cancellation& cancellation) = 0;
  // The share link's absolute text.
  virtual StoreResult<std::string> invite(const ZoneID& zone, const std::string& email,
                                          const Cancellation& cancellation) = 0;
  virtual StoreResult<common::Json> accept(const std::string& url, const Cancellation& cancellation) = 0;
  virtual StoreResult<void> stopSharing(const ZoneID& zone, const Cancellation& cancellation) = 0;
};

// Makes the store for a container identifier.
using VaultStoreFactory = std::function<std::shared_ptr<VaultStore>(const std::string& containerIdentifier)>;

}  // namespace tallowmere::icloud
