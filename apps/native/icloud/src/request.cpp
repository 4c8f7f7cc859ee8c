#include "icloud/request.hpp"

#include <algorithm>
#include <limits>

#include "base64_codec.hpp"
#include "common/json.hpp"

namespace tallowmere::icloud {

namespace {

using common::Json;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads one key of the object. Each reader answers false when the key is
// present with a value it cannot take; a missing key or JSON null leaves
// the field empty.
class Reader {
 public:
  explicit Reader(Json& object) : object_(object) {}

  Json* find(std::string_view key) {
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
  }

  bool text(std::string_view key, std::optional<std::string>& out) {
    Json* value = find(key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    // Moved out: a request may carry tens of megabytes of text.
    out = std::move(value->get_ref<std::string&>());
    return true;
  }

  bool integer(std::string_view key, std::optional<std::int64_t>& out) {
    Json* value = find(key);
    if (value == nullptr) return true;
    if (value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      out = static_cast<std::int64_t>(number);
      return true;
    }
    if (!value->is_number_integer()) return false;
    out = value->get<std::int64_t>();
    return true;
  }

  bool boolean(std::string_view key, bool& out) {
    Json* value = find(key);
    if (value == nullptr) return true;
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
  }

  bool uuid(std::string_view key, std::optional<Uuid>& out) {
    Json* value = find(key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = Uuid::parse(value->get_ref<const std::string&>());
    return out.has_value();
  }

  bool bytes(std::string_view key, std::optional<std::string>& out) {
    std::optional<std::string> text;
    if (!this->text(key, text)) return false;
    if (!text) return true;
    out = detail::base64_decode(*text);
    return out.has_value();
  }

 private:
  Json& object_;
};

}  // namespace

bool isStorageOperation(std::string_view operation) { return contains(kStorageOperations, operation); }
bool isCryptoOperation(std::string_view operation) { return contains(kCryptoOperations, operation); }

std::expected<VaultNativeRequest, JsonDecodingError> VaultNativeRequest::decode(std::string_view bytes) {
  const auto fail = std::unexpected(JsonDecodingError{});
  // The JSON reader takes a NUL byte for the end of the text; no JSON text
  // holds one, so it cannot end the request early.
  if (bytes.find('\0') != std::string_view::npos) return fail;
  Json root = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return fail;

  Reader read(root);
  VaultNativeRequest request;
  std::optional<std::int64_t> version;
  std::optional<std::string> operation;
  std::optional<std::string> recoveryCode;
  const bool ok = read.integer("version", version) && read.text("operation", operation) &&
                  read.uuid("id", request.id) && read.text("zone", request.zone) &&
                  read.text("owner", request.owner) && read.boolean("shared", request.shared) &&
                  read.text("device", request.device) && read.integer("epoch", request.epoch) &&
                  read.integer("revision", request.revision) && read.text("ciphertext", request.ciphertext) &&
                  read.text("email", request.email) && read.text("url", request.url) &&
                  read.text("expectedAccount", request.expectedAccount) &&
                  read.text("expectedChangeTag", request.expectedChangeTag) &&
                  read.uuid("keyID", request.keyID) && read.bytes("plaintext", request.plaintext) &&
                  read.bytes("grant", request.grant) && read.bytes("publicKey", request.publicKey) &&
                  read.text("recoveryCode", recoveryCode) && read.text("timezone", request.timezone) &&
                  read.uuid("_nativeUserID", request.nativeUserID);
  // A recovery code is as secret as the key it holds.
  if (recoveryCode) request.recoveryCode = SecretBytes::take(std::move(*recoveryCode));
  if (!ok || !version || !operation) return fail;
  request.version = *version;
  request.operation = std::move(*operation);
  return request;
}

std::expected<ZoneID, VaultSyncError> VaultNativeRequest::zoneID() const {
  const auto invalid = std::unexpected(VaultSyncError::invalidRequest);
  if (!zone || zone->size() > 255) return invalid;
  if (!zone->starts_with(kVaultZonePrefix)) return invalid;
  if (!Uuid::parse(std::string_view(*zone).substr(kVaultZonePrefix.size()))) return invalid;
  if (shared) {
    if (!owner || owner->empty() || owner->size() > 255) return invalid;
    return ZoneID{*zone, *owner};
  }
  return ZoneID{*zone, std::string(kCurrentUserOwnerName)};
}

}  // namespace tallowmere::icloud
