// The request record of the cloud vault transport: one JSON object per
// request, decoded into VaultNativeRequest.
//
// Only `version` and `operation` are required; a key holding JSON null
// counts as missing and keys outside the record are ignored. UUID keys take
// the 8-4-4-4-12 text in either letter case; byte keys take standard base64
// with padding (`ciphertext` is left as text for the operation that uses
// it); integer keys take JSON integers in the signed 64-bit range (a number
// written with a fraction or an exponent is refused). Every failure to decode
// is a JsonDecodingError, answered INVALID_REQUEST.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "icloud/sync_error.hpp"
#include "icloud/transport_error.hpp"
#include "icloud/uuid.hpp"

namespace tallowmere::icloud {

// The JSON keys in the record's order.
inline constexpr std::array<std::string_view, 21> kRequestKeys = {
    "version", "operation", "id",         "zone",      "owner",        "shared",          "device",
    "epoch",   "revision",  "ciphertext", "email",     "url",          "expectedAccount", "expectedChangeTag",
    "keyID",   "plaintext", "grant",      "publicKey", "recoveryCode", "timezone",        "_nativeUserID",
};

// Storage operations, in the dispatcher's order.
inline constexpr std::array<std::string_view, 10> kStorageOperations = {
    "status", "list", "create", "read", "head", "publish", "claim", "invite", "accept", "stopSharing",
};
// Crypto operations, in the dispatcher's order.
inline constexpr std::array<std::string_view, 9> kCryptoOperations = {
    "cryptoIdentity",       "cryptoCreateKey",  "cryptoSeal",        "cryptoOpen",  "cryptoOpenDocument",
    "cryptoExportRecovery", "cryptoRestoreKey", "cryptoAcceptGrant", "cryptoGrant",
};

bool isStorageOperation(std::string_view operation);
bool isCryptoOperation(std::string_view operation);

// The owner name that stands for the signed-in account itself.
inline constexpr std::string_view kCurrentUserOwnerName = "__defaultOwner__";
// Every vault zone's name starts with this, followed by the vault id.
inline constexpr std::string_view kVaultZonePrefix = "TallowmereVault-";

// A record zone: its name and the name of the account that owns it.
struct ZoneID {
  std::string zoneName;
  std::string ownerName;
  friend bool operator==(const ZoneID&, const ZoneID&) = default;
};

struct VaultNativeRequest {
  std::int64_t version = 0;
  std::string operation;
  std::optional<Uuid> id;
  std::optional<std::string> zone;
  std::optional<std::string> owner;
  bool shared = false;
  std::optional<std::string> device;
  std::optional<std::int64_t> epoch;
  std::optional<std::int64_t> revision;
  std::optional<std::string> ciphertext;  // base64 text, not decoded here
  std::optional<std::string> email;
  std::optional<std::string> url;
  std::optional<std::string> expectedAccount;
  std::optional<std::string> expectedChangeTag;
  std::optional<Uuid> keyID;
  std::optional<std::string> plaintext;  // decoded; wiped with the request
  std::optional<std::string> grant;      // decoded
  std::optional<std::string> publicKey;  // decoded
  std::optional<SecretBytes> recoveryCode;
  std::optional<std::string> timezone;
  std::optional<Uuid> nativeUserID;  // JSON key `_nativeUserID`

  VaultNativeRequest() = default;
  VaultNativeRequest(const VaultNativeRequest&) = default;
  VaultNativeRequest(VaultNativeRequest&&) = default;
  VaultNativeRequest& operator=(const VaultNativeRequest&) = default;
  VaultNativeRequest& operator=(VaultNativeRequest&&) = default;
  ~VaultNativeRequest();

  static std::expected<VaultNativeRequest, JsonDecodingError> decode(std::string_view bytes);

  // The zone the request addresses: `zone` is "TallowmereVault-" and a UUID
  // (at most 255 bytes); a shared vault's zone belongs to `owner` (present,
  // 1 to 255 bytes), every other zone to the signed-in account.
  std::expected<ZoneID, VaultSyncError> zoneID() const;
};

}  // namespace tallowmere::icloud
