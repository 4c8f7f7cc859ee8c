/*
 * Turns request bytes into answer bytes for the vault's crypto and storage operations, with a
 * failure also coming back as a JSON answer. A request is decoded, sent by its operation name to
 * the crypto or the storage side, and its result or error code is then encoded. One executor mutex
 * guards the bridge's state, and the storage side gives it up while a store call runs, so other
 * requests can go on meanwhile. Cancellation is looked at between steps, and the cloud account is
 * compared before and after an operation so that a result is not credited to the wrong account.
 */
#include "icloud/transport_bridge.hpp"

#include <cctype>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "icloud/crypto_bridge.hpp"

namespace tallowmere::icloud {

namespace {

using common::Json;

const TransportError kInvalidRequest = VaultSyncError::invalidRequest;
const TransportError kCancelled = TransportCode::cancelled;
const TransportError kReadOnly = VaultSyncError::readOnly;

// isalnum depends on the current C locale, so the bound keeps out high bytes that some locales
// count as letters.
bool isAsciiAlnum(unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A list of strings holding `member`; anything else is not a grant.
bool grants(const TransportSettings& settings, std::string_view entitlement, std::string_view member) {
  auto found = settings.entitlements.find(entitlement);
  if (found == settings.entitlements.end() || !found->second.is_array()) return false;
  // The walk goes on after a match because one item that is not a string voids the whole list: a
  // list of the wanted name followed by the number 5 grants nothing.
  bool listed = false;
  for (const Json& item : found->second) {
    if (!item.is_string()) return false;
    if (item.get_ref<const std::string&>() == member) listed = true;
  }
  return listed;
}

// Overwrites every string of a value (a result may hold a recovery code).
void wipeStrings(Json& value) {
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (Json& item : value) wipeStrings(item);
  }
}

// Runs a store call with the executor given up, and takes it back after.
template <class Call>
auto suspended(std::unique_lock<std::mutex>& lock, Call&& call) {
  // The destructor takes the lock back after the return value is built and also when the call
  // throws, so callers hold it again on either way out. The lock must be held on entry, since
  // unlocking one that is not owned throws. Other requests may run in the gap, so state read from
  // members before the call may be out of date after it.
  struct Relock {
    std::unique_lock<std::mutex>& lock;
    ~Relock() { lock.lock(); }
  };
  lock.unlock();
  Relock relock{lock};
  return call();
}

}  // namespace

// Checks the allowed characters, percent escapes and the form of a scheme, not whether the address
// makes sense. A scheme is not required, so a relative text such as "a/b" passes.
bool isParsableUrl(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both hex digits must lie inside the text: in "a%4" the percent is at 1, 1 + 2 reaches the
      // size of 3, and the text is refused before anything past the end is read.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!isAsciiAlnum(c) && kAllowed.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  const std::size_t colon = text.find(':');
  const std::size_t delimiter = text.find_first_of("/?#");
  // A colon ends a scheme only if it comes before the first slash, question mark or hash. In
  // "a/b:c" the slash is at 1 and the colon at 3, so no scheme is checked; in "1a:b" the scheme is
  // "1a", refused for its leading digit.
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
    const std::string_view scheme = text.substr(0, colon);
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
      if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
  }
  return true;
}

// The identifier is copied out of settings before settings is moved from. Members are initialised
// in the order they are declared, so containerIdentifier_ has to stay declared ahead of settings_.
// An identifier that is not accepted becomes nullopt, which storage() treats as not configured.
VaultTransportBridge::VaultTransportBridge(TransportSettings settings, VaultStoreFactory storeFactory,
                                           std::shared_ptr<VaultSecretStorage> keyStorage)
    : containerIdentifier_(settings.containerIdentifier && acceptsContainer(*settings.containerIdentifier)
                               ? settings.containerIdentifier
                               : std::nullopt),
      settings_(std::move(settings)),
      storeFactory_(std::move(storeFactory)),
      keyStorage_(std::move(keyStorage)) {}

// The prefix is matched with its exact letter case, and the limit of 255 bytes includes it.
bool VaultTransportBridge::acceptsContainer(std::string_view identifier) {
  if (!identifier.starts_with("iCloud.") || identifier.size() > 255) return false;
  for (char c : identifier) {
    if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  return true;
}

std::string VaultTransportBridge::encode(const Json& answer) {
  // Compact JSON, written without the general writer's work byte by byte on
  // long strings (a snapshot's base64 runs to tens of megabytes). Text that
  // is not UTF-8, or an answer past the limit, gives the fallback answer.
  auto bytes = common::dump_json(answer);
  if (!bytes || bytes->empty() || bytes->size() > maximumResponseBytes) {
    // Text that was written but is too long still holds the answer's contents, so it is wiped
    // before being dropped.
    if (bytes) wipe(*bytes);
    return std::string(fallbackAnswer);
  }
  return std::move(*bytes);
}

std::string VaultTransportBridge::errorAnswer(std::string_view code) {
  // Codes are plain upper-case ASCII words: nothing to escape.
  std::string answer = R"({"ok":false,"error":")";
  answer.append(code);
  answer.append(R"("})");
  return answer;
}

// The executor is held from decoding until dispatch() returns, apart from the store calls.
// Encoding comes after the unlock, so a long answer does not keep other requests waiting.
std::string VaultTransportBridge::request(std::string_view bytes, const Cancellation& cancellation) {
  try {
    std::unique_lock lock(executor_);
    Answer result = dispatch(bytes, cancellation, lock);
    lock.unlock();
    if (!result) return errorAnswer(result.error().code());
    if (const auto* raw = std::get_if<BytesResult>(&*result)) return encode(*raw);
    Json answer = Json::object();
    answer["ok"] = true;
    answer["result"] = std::move(std::get<Json>(*result));
    std::string bytes = encode(answer);
    // The JSON tree keeps its own copy of the strings after encoding, so it is wiped separately
    // from the returned text.
    wipeStrings(answer);
    return bytes;
  } catch (...) {
    // Out of memory and the like: still one answer.
    return errorAnswer(errorCode(TransportCode::operationFailed));
  }
}

std::string VaultTransportBridge::encode(const BytesResult& result) {
  // What encode() writes for {"ok":true,"result":{name: base64}} (the name is
  // a plain ASCII word), with the base64 written in place.
  constexpr std::string_view head = R"({"ok":true,"result":{")";
  constexpr std::string_view middle = R"(":")";
  constexpr std::string_view tail = R"("}})";
  // Base64 writes 4 characters for each started group of 3 bytes: 10 bytes give (10 + 2) / 3 * 4 =
  // 16. Knowing the exact size up front lets the limit be tested before allocating, and the
  // reserved string need not grow, which would leave copies of the result behind.
  const std::size_t size =
      head.size() + result.name.size() + middle.size() + (result.bytes.size() + 2) / 3 * 4 + tail.size();
  if (size > maximumResponseBytes) return std::string(fallbackAnswer);
  std::string out;
  out.reserve(size);
  out.append(head).append(result.name).append(middle);
  common::base64_append(out, result.bytes);
  out.append(tail);
  return out;
}

VaultTransportBridge::Answer VaultTransportBridge::dispatch(std::string_view bytes, const Cancellation& cancellation,
                                                            std::unique_lock<std::mutex>& lock) {
  // Tested before decoding, so an oversized request costs no parsing.
  if (bytes.size() > maximumRequestBytes)
    return std::unexpected(TransportError(VaultCryptoError::encryptedVaultTooLarge));
  auto request = VaultNativeRequest::decode(bytes);
  if (!request) return std::unexpected(TransportError(request.error()));
  if (request->version != 1) return std::unexpected(kInvalidRequest);
  // Crypto work keeps the executor for its whole run; only the storage side is handed the lock, so
  // that it can release it.
  if (isCryptoOperation(request->operation)) return crypto(*request, cancellation);
  if (isStorageOperation(request->operation)) return storage(*request, cancellation, lock);
  return std::unexpected(kInvalidRequest);
}

VaultTransportBridge::Answer VaultTransportBridge::crypto(const VaultNativeRequest& request,
                                                          const Cancellation& cancellation) {
  if (!request.nativeUserID) return std::unexpected(TransportError(TransportCode::sessionRequired));
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  VaultCryptoBridge bridge(VaultKeychain(*request.nativeUserID, keyStorage_));
  Answer result = bridge.run(request);
  // A cancellation that arrived during the run wins over the result, even a successful one.
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  return result;
}

// Both lists must grant, one the container and the other the CloudKit service. The test for a
// container comes first because the next one dereferences it.
bool VaultTransportBridge::entitled() const {
  return containerIdentifier_ && grants(settings_, kContainerIdentifiersEntitlement, *containerIdentifier_) &&
         grants(settings_, kServicesEntitlement, kCloudKitService);
}

VaultTransportBridge::Result VaultTransportBridge::storage(const VaultNativeRequest& request,
                                                           const Cancellation& cancellation,
                                                           std::unique_lock<std::mutex>& lock) {
  // The order of these checks decides which error a caller sees when several apply: cancelled, not
  // configured, no session, then missing capability.
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  if (!containerIdentifier_) {
    // Status can be answered without a container, and here even without a user ID.
    if (request.operation == "status") return Json{{"configured", false}, {"accountAvailable", false}};
    return std::unexpected(TransportError(TransportCode::notConfigured));
  }
  if (!request.nativeUserID) return std::unexpected(TransportError(TransportCode::sessionRequired));
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  if (!entitled()) return std::unexpected(TransportError(TransportCode::capabilityMissing));
  // Made on first need and kept for later requests. This runs under the executor, so two requests
  // cannot both make a store. If the factory gives none, the field stays empty and the next
  // request tries again.
  if (!store_ && storeFactory_) store_ = storeFactory_(*containerIdentifier_);
  if (!store_) return std::unexpected(TransportError(OperationFailure{"no cloud vault store in this build"}));
  // Kept alive for the request even if the field were ever replaced.
  std::shared_ptr<VaultStore> store = store_;
  if (request.operation == "status") return status(request, *store, cancellation, lock);
  return operation(request, *store, cancellation, lock);
}

VaultTransportBridge::Result VaultTransportBridge::status(const VaultNativeRequest& request, VaultStore& store,
                                                          const Cancellation& cancellation,
                                                          std::unique_lock<std::mutex>& lock) {
  auto available = suspended(lock, [&] { return store.accountAvailable(cancellation); });
  if (!available) return std::unexpected(available.error());
  // No account is a normal answer for status, not an error; the device key is not looked up in
  // that case.
  if (!*available) {
    if (cancellation.cancelled()) return std::unexpected(kCancelled);
    return Json{{"configured", true}, {"accountAvailable", false}, {"account", nullptr}, {"device", nullptr}};
  }
  auto account = suspended(lock, [&] { return store.accountIdentity(cancellation); });
  if (!account) return std::unexpected(account.error());
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  // The user ID can be dereferenced here because storage() has already refused requests without
  // one.
  auto identity = VaultKeychain(*request.nativeUserID, keyStorage_).recipientIdentity();
  if (!identity) return std::unexpected(TransportError(identity.error()));
  return Json{{"configured", true},
              {"accountAvailable", true},
              {"account", *account},
              {"device", identity->publicKeyFingerprint()}};
}

VaultTransportBridge::Result VaultTransportBridge::operation(const VaultNativeRequest& request, VaultStore& store,
                                                             const Cancellation& cancellation,
                                                             std::unique_lock<std::mutex>& lock) {
  const std::string& name = request.operation;
  // This first reading is the reference for the rest: it is compared with the account the caller
  // expects, with a second reading after the store call, and is the one written into the result.
  auto before = suspended(lock, [&] { return store.accountIdentity(cancellation); });
  if (!before) return std::unexpected(before.error());
  // The expected account is optional; without it only the readings before and after are compared.
  if (request.expectedAccount && *request.expectedAccount != *before) {
    return std::unexpected(TransportError(TransportCode::accountChanged));
  }
  if (cancellation.cancelled()) return std::unexpected(kCancelled);

  // These three hand the request's device to the store, so it must equal the fingerprint of this
  // user's own key. A missing device also ends here, as a mismatch.
  if (name == "create" || name == "publish" || name == "claim") {
    auto identity = VaultKeychain(*request.nativeUserID, keyStorage_).recipientIdentity();
    if (!identity) return std::unexpected(TransportError(identity.error()));
    if (!request.device || *request.device != identity->publicKeyFingerprint()) {
      return std::unexpected(TransportError(TransportCode::deviceMismatch));
    }
  }

  const auto invalid = std::unexpected(kInvalidRequest);
  const auto readOnly = std::unexpected(kReadOnly);
  // A storage operation that matches none of the branches keeps this value and is answered as an
  // invalid request.
  Result result = std::unexpected(kInvalidRequest);
  if (name == "list") {
    result = suspended(lock, [&] { return store.list(cancellation); });
  } else if (name == "create") {
    if (!request.id || !request.device || !request.ciphertext) return invalid;
    result =
        suspended(lock, [&] { return store.create(*request.id, *request.device, *request.ciphertext, cancellation); });
  } else if (name == "read" || name == "head") {
    auto zone = request.zoneID();
    if (!zone) return std::unexpected(TransportError(zone.error()));
    // The lambda runs before suspended() returns, so capturing the locals by reference is sound.
    result = suspended(lock, [&] {
      return name == "read" ? store.read(*zone, request.shared, cancellation)
                            : store.head(*zone, request.shared, cancellation);
    });
  } else if (name == "publish") {
    if (!request.device || !request.epoch || !request.revision || !request.ciphertext) return invalid;
    auto zone = request.zoneID();
    if (!zone) return std::unexpected(TransportError(zone.error()));
    result = suspended(lock, [&] {
      return store.publish(*zone, request.shared, *request.device, *request.epoch, *request.revision,
                           *request.ciphertext, cancellation);
    });
  } else if (name == "claim") {
    if (!request.device || !request.epoch || !request.revision || !request.expectedChangeTag) return invalid;
    auto zone = request.zoneID();
    if (!zone) return std::unexpected(TransportError(zone.error()));
    result = suspended(lock, [&] {
      return store.claim(*zone, request.shared, *request.device, *request.epoch, *request.revision,
                         *request.expectedChangeTag, cancellation);
    });
  } else if (name == "invite") {
    if (request.shared || !request.email) return readOnly;
    auto zone = request.zoneID();
    if (!zone) return std::unexpected(TransportError(zone.error()));
    auto url = suspended(lock, [&] { return store.invite(*zone, *request.email, cancellation); });
    if (!url) return std::unexpected(url.error());
    result = Json{{"url", std::move(*url)}};
  } else if (name == "accept") {
    // Length is tested before the scan; exactly 2048 bytes still passes.
    if (!request.url || request.url->size() > 2048 || !isParsableUrl(*request.url)) return invalid;
    result = suspended(lock, [&] { return store.accept(*request.url, cancellation); });
  } else if (name == "stopSharing") {
    // Refused before the zone is even worked out.
    if (request.shared) return readOnly;
    auto zone = request.zoneID();
    if (!zone) return std::unexpected(TransportError(zone.error()));
    auto stopped = suspended(lock, [&] { return store.stopSharing(*zone, cancellation); });
    if (!stopped) return std::unexpected(stopped.error());
    result = Json{{"stopped", true}};
  }
  if (!result) return result;

  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  auto after = suspended(lock, [&] { return store.accountIdentity(cancellation); });
  if (!after) return std::unexpected(after.error());
  // If the account went from A to B during the call, the result is withheld. What the store has
  // already done is not undone, so an accountChanged answer does not mean that nothing was
  // written.
  if (*after != *before) return std::unexpected(TransportError(TransportCode::accountChanged));
  if (cancellation.cancelled()) return std::unexpected(kCancelled);

  // A list gets the account in each entry that is an object, a single object gets it once, and
  // other values pass unchanged.
  if (result->is_array()) {
    for (Json& entry : *result) {
      if (entry.is_object()) entry["account"] = *before;
    }
  } else if (result->is_object()) {
    (*result)["account"] = *before;
  }
  return result;
}

}  // namespace tallowmere::icloud
