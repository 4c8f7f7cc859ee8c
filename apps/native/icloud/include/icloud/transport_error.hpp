// Everything a transport request can fail with, and the one error code each
// failure is answered with.
//
// The 27 codes, in the order of the transport's table: first the transport's
// own twelve, then those of VaultSyncError, VaultCryptoError and
// VaultKeychainError. A failure is turned into a code by trying, in this
// order: a sync error, a crypto error, a keychain error, a cancellation, a
// cloud store error (by its numeric code), a request that is not valid JSON;
// anything else is ICLOUD_OPERATION_FAILED.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "icloud/errors.hpp"
#include "icloud/sync_error.hpp"

namespace tallowmere::icloud {

// The transport's own family.
enum class TransportCode {
  unsupportedSystem,       // ICLOUD_UNSUPPORTED_SYSTEM
  sessionRequired,         // ICLOUD_SESSION_REQUIRED
  notConfigured,           // ICLOUD_NOT_CONFIGURED
  capabilityMissing,       // ICLOUD_CAPABILITY_MISSING
  accountChanged,          // ICLOUD_ACCOUNT_CHANGED
  deviceMismatch,          // ICLOUD_DEVICE_MISMATCH
  cancelled,               // ICLOUD_CANCELLED
  temporarilyUnavailable,  // ICLOUD_TEMPORARILY_UNAVAILABLE
  accountUnavailable,      // ICLOUD_ACCOUNT_UNAVAILABLE
  permissionDenied,        // ICLOUD_PERMISSION_DENIED
  notFound,                // ICLOUD_NOT_FOUND
  operationFailed,         // ICLOUD_OPERATION_FAILED
};

std::string_view errorCode(TransportCode code);

// The 27 codes in table order.
const std::array<std::string_view, 27>& transportErrorCodes();

// An error of the cloud record store, by the store's numeric error code
// (3 network unavailable, 4 network failure, 6 service unavailable, 7 rate
// limited, 9 not authenticated, 10 permission failure, 11 unknown item,
// 14 server record changed, 26 zone not found, 28 zone deleted by the user).
struct CloudStoreError {
  long code = 0;
  friend bool operator==(const CloudStoreError&, const CloudStoreError&) = default;
};

// The request bytes are not a JSON text the request record can be read from.
struct JsonDecodingError {
  friend bool operator==(const JsonDecodingError&, const JsonDecodingError&) = default;
};

// Any other failure: the cryptographic library, the JSON writer, the
// document reader, the file system. The message is for diagnostics only and
// never holds secret material.
struct OperationFailure {
  std::string message;
  friend bool operator==(const OperationFailure&, const OperationFailure&) = default;
};

class TransportError {
 public:
  using Value = std::variant<TransportCode, VaultSyncError, VaultCryptoError, VaultKeychainError, CloudStoreError,
                             JsonDecodingError, OperationFailure>;

  TransportError(TransportCode code) : value_(code) {}
  TransportError(VaultSyncError error) : value_(error) {}
  TransportError(VaultCryptoError error) : value_(error) {}
  TransportError(VaultKeychainError error) : value_(error) {}
  TransportError(CloudStoreError error) : value_(error) {}
  TransportError(JsonDecodingError error) : value_(error) {}
  TransportError(OperationFailure failure) : value_(std::move(failure)) {}
  // The families of the key material and key storage; a library failure
  // becomes an OperationFailure.
  TransportError(const VaultError& error);

  const Value& value() const { return value_; }
  // The answer's error code.
  std::string_view code() const;

  friend bool operator==(const TransportError&, const TransportError&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TransportError& error) { return out << error.code(); }

 private:
  Value value_;
};

}  // namespace tallowmere::icloud
