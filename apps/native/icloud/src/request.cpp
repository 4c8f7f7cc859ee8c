#include "icloud/request.hpp"

#include <algorithm>
#include <charconv>

#include "base64_codec.hpp"
#include "json_scan.hpp"

namespace tallowmere::icloud {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The top-level members of the request object, as met; a repeated key
// keeps its last value. Values of keys outside the record are only
// validated.
class RequestMembers {
 public:
  // `bytes`: a string of a member that carries bytes, decoded (`invalid`:
  // not standard base64).
  enum class Kind { missing, null, text, number, boolean, container, bytes, invalid };
  struct Value {
    Kind kind = Kind::missing;
    std::string text;  // a string's value, a number's text, or the decoded bytes
    bool flag = false;
  };

  std::array<Value, kRequestKeys.size()> values;

  // Values may be secrets (a document to seal, a recovery code).
  ~RequestMembers() {
    for (Value& value : values) wipe(value.text);
  }

  bool beginObject() { return enter(); }
  bool beginArray() { return depth_ > 0 && enter(); }
  bool endObject() { return leave(); }
  bool endArray() { return leave(); }
  bool key(std::string_view name) {
    if (depth_ == 1) {
      const auto found = std::find(kRequestKeys.begin(), kRequestKeys.end(), name);
      current_ = found == kRequestKeys.end() ? -1 : static_cast<int>(found - kRequestKeys.begin());
    }
    return true;
  }
  bool string(detail::JsonString& value) {
    if (Value* slot = member()) {
      if (carriesBytes()) {
        // Decoded from the request's text itself: its base64 (a document
        // of tens of megabytes) is not copied first.
        auto bytes = detail::base64_decode(value.view());
        assign(*slot, bytes ? Value{Kind::bytes, std::move(*bytes), false} : Value{Kind::invalid, {}, false});
      } else {
        assign(*slot, Value{Kind::text, value.take(), false});
      }
    }
    return depth_ > 0;
  }
  bool number(std::string_view text) {
    if (Value* slot = member()) assign(*slot, Value{Kind::number, std::string(text), false});
    return depth_ > 0;
  }
  bool boolean(bool flag) {
    if (Value* slot = member()) assign(*slot, Value{Kind::boolean, {}, flag});
    return depth_ > 0;
  }
  bool null() {
    if (Value* slot = member()) assign(*slot, Value{Kind::null, {}, false});
    return depth_ > 0;
  }

 private:
  // The slot of a known key whose value starts now at the top level.
  Value* member() { return depth_ == 1 && current_ >= 0 ? &values[static_cast<std::size_t>(current_)] : nullptr; }
  bool carriesBytes() const {
    const std::string_view name = kRequestKeys[static_cast<std::size_t>(current_)];
    return name == "plaintext" || name == "grant" || name == "publicKey";
  }
  // A repeated key's earlier value is wiped before it goes.
  static void assign(Value& slot, Value&& value) {
    wipe(slot.text);
    slot = std::move(value);
  }
  bool enter() {
    if (Value* slot = member()) assign(*slot, Value{Kind::container, {}, false});
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  int current_ = -1;
};

using Kind = RequestMembers::Kind;

// The readers answer false for a value they cannot take; a missing key or
// JSON null leaves the field empty.
bool present(const RequestMembers::Value& value) { return value.kind != Kind::missing && value.kind != Kind::null; }

bool readText(RequestMembers::Value& value, std::optional<std::string>& out) {
  if (!present(value)) return true;
  if (value.kind != Kind::text) return false;
  out = std::move(value.text);
  return true;
}

bool readInteger(const RequestMembers::Value& value, std::optional<std::int64_t>& out) {
  if (!present(value)) return true;
  if (value.kind != Kind::number) return false;
  std::int64_t number = 0;
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  // A fraction or an exponent is not an integer; from_chars stops there.
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return false;
  out = number;
  return true;
}

bool readBoolean(const RequestMembers::Value& value, bool& out) {
  if (!present(value)) return true;
  if (value.kind != Kind::boolean) return false;
  out = value.flag;
  return true;
}

bool readUuid(const RequestMembers::Value& value, std::optional<Uuid>& out) {
  if (!present(value)) return true;
  if (value.kind != Kind::text) return false;
  out = Uuid::parse(value.text);
  return out.has_value();
}

bool readBytes(RequestMembers::Value& value, std::optional<std::string>& out) {
  if (!present(value)) return true;
  if (value.kind != Kind::bytes) return false;
  out = std::move(value.text);
  return true;
}

}  // namespace

bool isStorageOperation(std::string_view operation) { return contains(kStorageOperations, operation); }
bool isCryptoOperation(std::string_view operation) { return contains(kCryptoOperations, operation); }

std::expected<VaultNativeRequest, JsonDecodingError> VaultNativeRequest::decode(std::string_view bytes) {
  const auto fail = std::unexpected(JsonDecodingError{});
  RequestMembers members;
  {
    detail::JsonScanner scanner(bytes);
    if (!scanner.run(members)) return fail;
  }
  auto& v = members.values;
  const auto at = [&](std::string_view key) -> RequestMembers::Value& {
    return v[static_cast<std::size_t>(std::find(kRequestKeys.begin(), kRequestKeys.end(), key) - kRequestKeys.begin())];
  };

  VaultNativeRequest request;
  std::optional<std::int64_t> version;
  std::optional<std::string> operation;
  std::optional<std::string> recoveryCode;
  const bool ok =
      readInteger(at("version"), version) && readText(at("operation"), operation) && readUuid(at("id"), request.id) &&
      readText(at("zone"), request.zone) && readText(at("owner"), request.owner) &&
      readBoolean(at("shared"), request.shared) && readText(at("device"), request.device) &&
      readInteger(at("epoch"), request.epoch) && readInteger(at("revision"), request.revision) &&
      readText(at("ciphertext"), request.ciphertext) && readText(at("email"), request.email) &&
      readText(at("url"), request.url) && readText(at("expectedAccount"), request.expectedAccount) &&
      readText(at("expectedChangeTag"), request.expectedChangeTag) && readUuid(at("keyID"), request.keyID) &&
      readBytes(at("plaintext"), request.plaintext) && readBytes(at("grant"), request.grant) &&
      readBytes(at("publicKey"), request.publicKey) && readText(at("recoveryCode"), recoveryCode) &&
      readText(at("timezone"), request.timezone) && readUuid(at("_nativeUserID"), request.nativeUserID);
  // A recovery code is as secret as the key it holds.
  if (recoveryCode) request.recoveryCode = SecretBytes::take(std::move(*recoveryCode));
  wipe(at("recoveryCode").text);
  if (!ok || !version || !operation) return fail;
  request.version = *version;
  request.operation = std::move(*operation);
  return request;
}

VaultNativeRequest::~VaultNativeRequest() {
  if (plaintext) wipe(*plaintext);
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
