/*
 * Gives each kind of transport failure the fixed text code that callers see. A failure is held as
 * one variant value, and code() picks the text by the alternative it holds, using a table for the
 * transport's own codes and a switch for numbers from the cloud store. The full list of codes is
 * built once from that table and the three other error enums.
 */
#include "icloud/transport_error.hpp"

#include <utility>

namespace tallowmere::icloud {

namespace {

// A code left out of this table gets an empty text from errorCode(). A new row needs a larger
// count here and in transportErrorCodes().
constexpr std::array<std::pair<TransportCode, std::string_view>, 12> kTransportCodes{{
    {TransportCode::unsupportedSystem, "ICLOUD_UNSUPPORTED_SYSTEM"},
    {TransportCode::sessionRequired, "ICLOUD_SESSION_REQUIRED"},
    {TransportCode::notConfigured, "ICLOUD_NOT_CONFIGURED"},
    {TransportCode::capabilityMissing, "ICLOUD_CAPABILITY_MISSING"},
    {TransportCode::accountChanged, "ICLOUD_ACCOUNT_CHANGED"},
    {TransportCode::deviceMismatch, "ICLOUD_DEVICE_MISMATCH"},
    {TransportCode::cancelled, "ICLOUD_CANCELLED"},
    {TransportCode::temporarilyUnavailable, "ICLOUD_TEMPORARILY_UNAVAILABLE"},
    {TransportCode::accountUnavailable, "ICLOUD_ACCOUNT_UNAVAILABLE"},
    {TransportCode::permissionDenied, "ICLOUD_PERMISSION_DENIED"},
    {TransportCode::notFound, "ICLOUD_NOT_FOUND"},
    {TransportCode::operationFailed, "ICLOUD_OPERATION_FAILED"},
}};

// Several numbers share one answer: 11, 26 and 28 all become ICLOUD_NOT_FOUND. An unlisted number
// counts as a failed operation.
std::string_view cloudStoreCode(long code) {
  switch (code) {
    case 3:
    case 4:
    case 6:
    case 7: return errorCode(TransportCode::temporarilyUnavailable);
    case 9: return errorCode(TransportCode::accountUnavailable);
    case 10: return errorCode(TransportCode::permissionDenied);
    case 11:
    case 26:
    case 28: return errorCode(TransportCode::notFound);
    case 14: return errorCode(VaultSyncError::revisionConflict);
    default: return errorCode(TransportCode::operationFailed);
  }
}

}  // namespace

std::string_view errorCode(TransportCode code) {
  for (const auto& [value, text] : kTransportCodes) {
    if (value == code) return text;
  }
  return {};
}

const std::array<std::string_view, 27>& transportErrorCodes() {
  static const std::array<std::string_view, 27> codes = [] {
    std::array<std::string_view, 27> out{};
    std::size_t i = 0;
    for (const auto& entry : kTransportCodes) out[i++] = entry.second;
    // The casts need each enum to run from 0 without gaps and to keep the named value last. The
    // table fills 12 places, leaving 15 for the three enums; more would write past the array, as
    // the index is not checked.
    for (int e = 0; e <= static_cast<int>(VaultSyncError::revisionOverflow); ++e) {
      out[i++] = errorCode(static_cast<VaultSyncError>(e));
    }
    for (int e = 0; e <= static_cast<int>(VaultCryptoError::vaultAuthenticationFailed); ++e) {
      out[i++] = errorCode(static_cast<VaultCryptoError>(e));
    }
    for (int e = 0; e <= static_cast<int>(VaultKeychainError::itemMissing); ++e) {
      out[i++] = errorCode(static_cast<VaultKeychainError>(e));
    }
    return out;
  }();
  return codes;
}

// When neither of the first two is set, library() is dereferenced untested, so it must be present
// then.
TransportError::TransportError(const VaultError& error)
    : value_(error.crypto()     ? Value(*error.crypto())
             : error.keychain() ? Value(*error.keychain())
                                : Value(OperationFailure{error.library()->message})) {}

std::string_view TransportError::code() const {
  // The mapping order: sync, crypto, keychain, cancellation, cloud store,
  // JSON decoding, anything else. The transport's other own codes are
  // answered as they stand.
  if (const auto* sync = std::get_if<VaultSyncError>(&value_)) return errorCode(*sync);
  if (const auto* crypto = std::get_if<VaultCryptoError>(&value_)) return errorCode(*crypto);
  if (const auto* keychain = std::get_if<VaultKeychainError>(&value_)) return errorCode(*keychain);
  if (const auto* own = std::get_if<TransportCode>(&value_)) return errorCode(*own);
  if (const auto* store = std::get_if<CloudStoreError>(&value_)) return cloudStoreCode(store->code);
  if (std::holds_alternative<JsonDecodingError>(value_)) return errorCode(VaultSyncError::invalidRequest);
  return errorCode(TransportCode::operationFailed);
}

}  // namespace tallowmere::icloud
