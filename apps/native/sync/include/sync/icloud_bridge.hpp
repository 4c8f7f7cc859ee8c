// The native side of the boundary to the cloud vault transport: one JSON
// request at a time, sent through the transport's C entry points, the
// calling thread blocked until the answer arrives, the request is cancelled,
// or 120 s pass.
//
// REQUESTS holds the one request in flight (its id and the sending end of
// its reply slot); NEXT numbers request attempts from 1. An answer is
// delivered by apple::complete on a transport thread; apple::cancel closes
// every reply slot, so its waiter reports ICLOUD_CANCELLED. An account change
// reported by the transport advances the session generation.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "icloud/transport.h"

namespace tallowmere::icloud_bridge {

inline constexpr std::size_t kMaxRequestBytes = 75'497'472;   // 0x4800000
inline constexpr std::size_t kMaxAnswerBytes = 100'663'296;   // 0x6000000
inline constexpr std::chrono::seconds kAnswerWait{120};

inline constexpr std::string_view kInvalidRequest = "INVALID_REQUEST";
inline constexpr std::string_view kUnavailable = "ICLOUD_UNAVAILABLE";
inline constexpr std::string_view kBusy = "ICLOUD_BUSY";
inline constexpr std::string_view kTimeout = "ICLOUD_TIMEOUT";
inline constexpr std::string_view kCancelled = "ICLOUD_CANCELLED";
inline constexpr std::string_view kInvalidResponse = "ICLOUD_INVALID_RESPONSE";
inline constexpr std::string_view kOperationFailed = "ICLOUD_OPERATION_FAILED";

// The transport's three entry points. The program uses the real ones; the
// bridge's own unit tests put a scripted transport in their place.
struct Transport {
  void (*request)(std::uint64_t, const std::uint8_t*, std::intptr_t, tallowmere_icloud_completion);
  void (*cancel)();
  void (*account_observer)(tallowmere_icloud_account_changed);
};
Transport system_transport();

namespace apple {

// Sends `bytes` (1 to kMaxRequestBytes) when `generation` is still the
// session generation and nothing else is in flight; answers the `result` of
// the transport's answer frame or an error code.
std::expected<nlohmann::json, std::string> request(std::string bytes, std::uint64_t generation);
// The same, answering the transport's answer frame as it came (the caller
// wipes it): for a caller that reads one long member straight from it.
std::expected<std::string, std::string> exchange(std::string bytes, std::uint64_t generation);

// The completion the transport calls, once per id, on its own thread.
void complete(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length) noexcept;

// Wakes every waiting request with ICLOUD_CANCELLED and tells the transport
// to cancel its tasks (also when nothing waits).
void cancel() noexcept;

// The account observer: advances the session generation.
void account_changed() noexcept;

}  // namespace apple

// The request text with `_nativeUserID` set to `user_id`, as compact JSON
// with object members in ascending byte order; INVALID_REQUEST when the text
// is not a JSON object or the result is longer than kMaxRequestBytes.
std::expected<std::string, std::string> bind_request(std::string_view text, std::string_view user_id);
// The same for a request already read: the member is added without writing
// and reading the text again. The request's strings are wiped afterwards (it
// may hold a document as base64).
std::expected<std::string, std::string> bind_parsed_request(nlohmann::json request, std::string_view user_id);
// A member of tens of megabytes (a document to seal as base64, a sealed
// snapshot's text) written straight into the request text in its place among
// the others: `bytes` as base64 when `encode`, else as a JSON string.
struct LongMember {
  std::string_view name;
  std::string_view bytes;
  bool encode = false;
};
// The same text as bind_parsed_request with `request[name]` set to the long
// member's string, without that string being made and copied on its own.
std::expected<std::string, std::string> bind_parsed_request(nlohmann::json request, std::string_view user_id,
                                                            const LongMember& long_member);

// The `result` of an answer frame whose `ok` is true, or its error code.
std::expected<nlohmann::json, std::string> decode_response(std::string_view bytes);
// The raw text of the one string member `key` when `bytes` is exactly the
// frame {"ok":true,"result":{"<key>":"<text>"}} (as the transport writes a
// result of bytes), else ICLOUD_INVALID_RESPONSE: the caller then reads the
// frame with decode_response. A text holding a quote or a backslash is not
// that string's value; the caller's base64 check refuses it.
std::expected<std::string_view, std::string> response_member(std::string_view bytes, std::string_view key);

// Test hooks of the process-wide bridge.
namespace testing {
void use_transport(Transport transport);
void set_answer_wait(std::chrono::milliseconds wait);
// Runs once the wait for request `id` ran out, before its entry is removed
// from the request table (null: nothing runs).
void on_time_out(void (*hook)(std::uint64_t id));
// The id the next request attempt will take.
std::uint64_t next_request_id();
std::size_t requests_in_flight();
}  // namespace testing

}  // namespace tallowmere::icloud_bridge
