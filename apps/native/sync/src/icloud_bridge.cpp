/*
 * Turns a transport that answers through callbacks into calls that block until an answer, a cancel
 * or a time-out. bind_request() writes a request as JSON with the user's id in it; exchange()
 * enters a slot in the request table, hands the bytes over and waits on the slot. Whoever takes
 * the entry out of the table, under the table's lock, settles the request, and the table admits
 * one request at a time. Where both locks are needed, the table's lock comes before a slot's.
 */
#include "sync/icloud_bridge.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/secret.hpp"
#include "sync/generation.hpp"
#include "sync/lock.hpp"

namespace tallowmere::icloud_bridge {

namespace {

// A channel with room for one answer. The waiter holds one reference, the
// request table the other ("the sending end"); closing without an answer
// wakes the waiter empty-handed.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> answer;
  // The waiter waits for this, not for answer: closed with no answer means cancelled, while an
  // answer of zero bytes still counts as one.
  bool closed = false;

  void send(std::string bytes) {
    std::lock_guard lock(mutex);
    if (closed) return;
    answer = std::move(bytes);
    closed = true;
    ready.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    ready.notify_all();
  }
};

using RequestTable = std::map<std::uint64_t, std::shared_ptr<ReplySlot>>;

struct BridgeState {
  std::atomic<std::uint64_t> next{1};
  sync::Guarded<RequestTable> requests;
  std::mutex transport_mutex;
  Transport transport = system_transport();
  std::atomic<std::int64_t> wait_ms{std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerWait).count()};
  std::atomic<void (*)(std::uint64_t)> on_time_out{nullptr};

  // Hands out a copy, so an exchange uses one transport for its request and its cancel even if
  // use_transport() swaps it meanwhile.
  Transport current_transport() {
    std::lock_guard lock(transport_mutex);
    return transport;
  }
};

BridgeState& bridge() {
  // Lives until the program ends: transport threads may still deliver
  // answers while static objects are destroyed.
  static auto* state = new BridgeState;
  return *state;
}

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

// Accepts 1 to 64 capitals and underscores: NOT_FOUND passes, while "Error 5" or an empty string
// makes decode_response() answer kOperationFailed.
bool is_error_code(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

Transport system_transport() {
  return Transport{&tallowmere_icloud_request, &tallowmere_icloud_cancel, &tallowmere_icloud_account_observer};
}

namespace apple {

std::expected<std::string, std::string> exchange(std::string bytes, std::uint64_t generation) {
  struct Wipe {
    std::string& bytes;
    ~Wipe() { wipe(bytes); }
  } wipe_request{bytes};
  if (bytes.empty() || bytes.size() > kMaxRequestBytes) return fail(kInvalidRequest);

  BridgeState& state = bridge();
  auto slot = std::make_shared<ReplySlot>();
  // A fresh id for each call, used up even when the request is refused below, so a late answer
  // cannot match a newer request.
  const std::uint64_t id = state.next.fetch_add(1);
  const Transport transport = state.current_transport();
  {
    auto table = state.requests.lock();
    if (table.poisoned()) return fail(kUnavailable);
    // Compared under the table lock because cancel_pending() advances the generation before it
    // calls cancel(), which needs this lock. Either the advance is seen here, or cancel() runs
    // once the entry exists and closes it. A check made before locking could let a request miss
    // its cancel.
    if (GenerationGuard::process().current() != generation) return fail(kSessionChanged);
    if (!table->empty()) return fail(kBusy);
    (*table)[id] = slot;
    // Registered again before every request: the transport keeps only the
    // last observer, and another component may have replaced it.
    transport.account_observer(&account_changed);
    // Still under the table lock, so an answer from another thread waits in complete(), and no
    // cancel() falls between the entry and the hand-over.
    transport.request(id, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::intptr_t>(bytes.size()), &complete);
  }

  std::unique_lock lock(slot->mutex);
  const auto wait = std::chrono::milliseconds(state.wait_ms.load());
  if (!slot->ready.wait_for(lock, wait, [&] { return slot->closed; })) {
    // cancel() takes a slot's mutex while it holds the table lock. Keeping this mutex while
    // locking the table would reverse that order and could deadlock; close() below also locks it.
    lock.unlock();
    if (auto hook = state.on_time_out.load()) hook(id);
    {
      auto table = state.requests.lock();
      if (!table.poisoned()) {
        auto found = table->find(id);
        // An entry still present means that neither complete() nor cancel() came first. The
        // transport is cancelled before the table is unlocked, so no newer request can have
        // started and be cancelled instead.
        if (found != table->end()) {
          table->erase(found);
          slot->close();
          transport.cancel();
        }
      }
    }
    // The time is up: an answer that came in between the wait and the
    // removal is not used.
    lock.lock();
    if (slot->answer) wipe(*slot->answer);
    return fail(kTimeout);
  }
  // Reached after cancel(), but also when complete() was given null, a negative length or more
  // than kMaxAnswerBytes.
  if (!slot->answer) return fail(kCancelled);
  std::string answer = std::move(*slot->answer);
  slot->answer.reset();
  return answer;
}

std::expected<nlohmann::json, std::string> request(std::string bytes, std::uint64_t generation) {
  auto answer = exchange(std::move(bytes), generation);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto decoded = decode_response(*answer);
  wipe(*answer);
  return decoded;
}

// Takes the entry out under the table lock and delivers after releasing it. An id already timed
// out, cancelled or answered has no entry, and its bytes are ignored.
void complete(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length) noexcept {
  try {
    std::shared_ptr<ReplySlot> slot;
    {
      auto table = bridge().requests.lock();
      if (table.poisoned()) return;
      auto found = table->find(id);
      if (found == table->end()) return;
      slot = std::move(found->second);
      table->erase(found);
    }
    if (bytes != nullptr && length >= 0 && static_cast<std::uintmax_t>(length) <= kMaxAnswerBytes) {
      slot->send(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    slot->close();
  } catch (...) {
    std::terminate();
  }
}

// Wakes the waiters without an answer, then tells the transport, even when the table was empty.
// Holding the table lock to the end keeps a new request from starting before the transport's
// cancel.
void cancel() noexcept {
  try {
    BridgeState& state = bridge();
    auto table = state.requests.lock();
    if (table.poisoned()) return;
    for (auto& [id, slot] : *table) slot->close();
    table->clear();
    state.current_transport().cancel();
  } catch (...) {
    std::terminate();
  }
}

void account_changed() noexcept {
  try {
    cancel_pending();
  } catch (...) {
    std::terminate();
  }
}

}  // namespace apple

std::expected<std::string, std::string> bind_request(std::string_view text, std::string_view user_id) {
  auto parsed = common::parse_json(text);
  if (!parsed || !parsed->is_object()) return fail(kInvalidRequest);
  return bind_parsed_request(std::move(*parsed), user_id);
}

std::expected<std::string, std::string> bind_parsed_request(nlohmann::json request, std::string_view user_id) {
  return bind_parsed_request(std::move(request), user_id, LongMember{});
}

std::expected<std::string, std::string> bind_parsed_request(nlohmann::json request, std::string_view user_id,
                                                            const LongMember& long_member) {
  if (!request.is_object()) return fail(kInvalidRequest);
  // Overwrites a member of this name that the request brought along, so the id sent is the user_id
  // argument whatever the text said.
  request["_nativeUserID"] = std::string(user_id);
  struct WipedTree {
    nlohmann::json& tree;
    ~WipedTree() { common::wipe_strings(tree); }
  } wiped_request{request};
  if (long_member.name.empty()) {
    // nlohmann's object keeps its members in ascending byte order of keys.
    auto out = common::dump_json(request);
    if (!out) return fail(kInvalidRequest);
    if (out->size() > kMaxRequestBytes) {
      wipe(*out);
      return fail(kInvalidRequest);
    }
    return std::move(*out);
  }
  // The long member takes its place among the others in key order, written
  // straight into the text: its base64 (or its text, when it needs no
  // escape) is neither made apart nor copied again.
  request[std::string(long_member.name)] = nullptr;
  // Base64 makes 4 characters of 3 bytes and fills up the last group: 4 bytes give (4 + 2) / 3 * 4
  // = 8.
  const std::size_t long_size = long_member.encode ? (long_member.bytes.size() + 2) / 3 * 4 : long_member.bytes.size();
  std::string out;
  struct WipedOnFailure {
    std::string& text;
    bool done = false;
    ~WipedOnFailure() {
      if (!done) wipe(text);
    }
  } guard{out};
  // Room for the long text and 256 bytes for the rest. Growing later would copy the text and free
  // the old buffer unwiped.
  out.reserve(long_size + 256);
  out.push_back('{');
  bool first = true;
  for (const auto& [name, member] : request.items()) {
    if (!first) out.push_back(',');
    first = false;
    auto key = common::dump_json(nlohmann::json(name));
    if (!key) return fail(kInvalidRequest);
    out += *key;
    out.push_back(':');
    if (name == long_member.name) {
      if (long_member.encode) {
        out.push_back('"');
        common::base64_append(out, long_member.bytes);
        out.push_back('"');
      } else {
        // A string as the writer escapes it; the plain text of a base64
        // value is taken as it stands.
        if (!common::append_json_string(out, long_member.bytes)) return fail(kInvalidRequest);
      }
    } else {
      auto value = common::dump_json(member);
      if (!value) return fail(kInvalidRequest);
      out += *value;
      wipe(*value);
    }
    // Stops once the text is too long. The closing brace is counted after the loop: a text of
    // exactly kMaxRequestBytes passes here and fails there.
    if (out.size() > kMaxRequestBytes) return fail(kInvalidRequest);
  }
  out.push_back('}');
  if (out.size() > kMaxRequestBytes) return fail(kInvalidRequest);
  guard.done = true;
  return out;
}

std::expected<nlohmann::json, std::string> decode_response(std::string_view bytes) {
  auto parsed = common::parse_json(bytes);
  if (!parsed) return fail(kInvalidResponse);
  const nlohmann::json& frame = *parsed;
  if (frame.is_object()) {
    auto ok = frame.find("ok");
    // Success needs the boolean true and a result member, which may be null. A false, missing or
    // non-boolean ok falls through to the error member.
    if (ok != frame.end() && ok->is_boolean() && ok->get<bool>()) {
      auto result = parsed->find("result");
      if (result == parsed->end()) return fail(kInvalidResponse);
      return std::move(*result);
    }
    auto error = frame.find("error");
    if (error != frame.end() && is_error_code(*error)) return std::unexpected(error->get<std::string>());
  }
  return fail(kOperationFailed);
}

std::expected<std::string_view, std::string> response_member(std::string_view bytes, std::string_view key) {
  // The frame the transport writes for a result of one string member:
  // {"ok":true,"result":{"<key>":"<value>"}}.
  constexpr std::string_view head = R"({"ok":true,"result":{")";
  constexpr std::string_view middle = R"(":")";
  constexpr std::string_view tail = R"("}})";
  // The length test comes first: it keeps head and tail from overlapping and substr() in range.
  // With a 10-byte key the frame takes 22 + 10 + 3 + 3 = 38 bytes, so the value starts at 35 and
  // is empty when bytes has just 38.
  if (bytes.size() < head.size() + key.size() + middle.size() + tail.size() || !bytes.starts_with(head) ||
      !bytes.ends_with(tail) || bytes.substr(head.size(), key.size()) != key ||
      bytes.substr(head.size() + key.size(), middle.size()) != middle)
    return fail(kInvalidResponse);
  const std::size_t from = head.size() + key.size() + middle.size();
  return bytes.substr(from, bytes.size() - tail.size() - from);
}

namespace testing {

void use_transport(Transport transport) {
  BridgeState& state = bridge();
  std::lock_guard lock(state.transport_mutex);
  state.transport = transport;
}

void set_answer_wait(std::chrono::milliseconds wait) { bridge().wait_ms.store(wait.count()); }

void on_time_out(void (*hook)(std::uint64_t id)) { bridge().on_time_out.store(hook); }

std::uint64_t next_request_id() { return bridge().next.load(); }

std::size_t requests_in_flight() {
  auto table = bridge().requests.lock();
  return table->size();
}

}  // namespace testing

}  // namespace tallowmere::icloud_bridge
