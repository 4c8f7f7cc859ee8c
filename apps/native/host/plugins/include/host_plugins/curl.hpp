// One HTTP exchange over libcurl, without following redirects (callers
// follow them by hand so that every hop is checked).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallowmere::plugins {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpExchange {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  long connect_timeout_ms = 0;  // 0: libcurl's default
  long timeout_ms = 0;          // 0: none
  const std::atomic<bool>* cancelled = nullptr;
  // Called with the expected length (or none) once the headers of a final
  // answer are in, then for each chunk of its body; answering false aborts.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<bool(std::string_view)> on_chunk;  // default: collect into `body`
};

struct HttpReply {
  long status = 0;
  std::string status_text;
  HeaderList headers;  // in the order received, names as sent
  std::string body;    // collected when no on_chunk was given
  std::string url;
};

// The cookie store shared by every exchange that is given it.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  void* share() const { return share_; }

 private:
  struct Locks;
  std::unique_ptr<Locks> locks_;
  void* share_ = nullptr;
};

// Errors: the transport's text; "Request cancelled" after cancellation.
std::expected<HttpReply, std::string> perform(const HttpExchange& exchange, const CookieJar* cookies = nullptr);

inline constexpr const char* kCancelledText = "Request cancelled";

bool is_redirect(long status);
// A header name that is an HTTP token and a value without CR, LF or NUL.
bool is_valid_header(std::string_view name, std::string_view value);

// The first value of a header (case-insensitive name).
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);

}  // namespace tallowmere::plugins
