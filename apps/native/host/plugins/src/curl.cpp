/*
 * Runs one HTTP exchange through libcurl and returns the reply or an error text. perform builds an
 * easy handle from the HttpExchange; while curl_easy_perform runs, libcurl calls on_header,
 * on_body and on_progress, which share a Transfer on perform's stack. The body of a 2xx answer
 * goes to the caller's on_chunk when one is set, and any other body is gathered in the reply.
 * Redirects are handed back as they are, so the caller decides about each target. A CookieJar lets
 * separate transfers share cookies under its own locks.
 */
#include "host_plugins/curl.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "common/secret.hpp"

namespace tallowmere::plugins {
namespace {

std::once_flag curl_once;
void global_init() {
  // The same allocation functions as the cloud client's, whichever of the two
  // starts the HTTP client first.
  std::call_once(curl_once, [] {
    // This has to come before any other libcurl call: curl_easy_init would otherwise initialise
    // the library itself, with the default allocator.
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                         wiping_calloc);
  });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

struct Transfer {
  const HttpExchange* exchange;
  HttpReply* reply;
  CURL* curl;
  bool started = false;
  bool aborted_by_consumer = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (an interim 1xx one before it is dropped).
    t->reply->headers.clear();
    auto first = line.find(' ');
    // "HTTP/1.1 404 Not Found" has its blanks at 8 and 12, so the text is "Not Found". A status
    // line without a reason phrase gives an empty text.
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    t->reply->status_text = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
    return size * count;
  }
  // The blank line that ends the header block has no colon and is skipped. A repeated name stays
  // as separate entries, in order of arrival.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->reply->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Any other count than the one passed in would make libcurl fail the transfer.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a successful answer's body is streamed; any other is collected.
  if (status < 200 || status > 299 || !t->exchange->on_chunk) {
    t->reply->body.append(chunk);
    return chunk.size();
  }
  if (!t->started) {
    t->started = true;
    if (t->exchange->on_start) {
      // libcurl reports -1 for an unknown length, which reaches on_start as nullopt.
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      t->exchange->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
  }
  if (!t->exchange->on_chunk(chunk)) {
    // Returning 0 for a chunk makes libcurl stop with a write error; the flag lets perform tell
    // this stop from a real failure.
    t->aborted_by_consumer = true;
    return 0;
  }
  return chunk.size();
}

// A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which perform reports
// as a cancellation.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->exchange->cancelled && t->exchange->cancelled->load() ? 1 : 0;
}

}  // namespace

// One mutex for each kind of shared data, indexed by libcurl's curl_lock_data value.
struct CookieJar::Locks {
  std::mutex mutexes[CURL_LOCK_DATA_LAST];
};

CookieJar::CookieJar() : locks_(std::make_unique<Locks>()) {
  global_init();
  CURLSH* sh = curl_share_init();
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(sh, CURLSHOPT_USERDATA, locks_.get());
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->mutexes[data].lock();
  });
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->mutexes[data].unlock();
  });
  share_ = sh;
}

// The mutexes are a member and so outlive this body, in case the cleanup still calls the lock
// functions. No transfer may be using the share by then.
CookieJar::~CookieJar() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A CR or LF in the value would end the header line early, and a NUL would cut the C string given
// to libcurl.
bool is_valid_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos)) return false;
  }
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::expected<HttpReply, std::string> perform(const HttpExchange& exchange, const CookieJar* cookies) {
  global_init();
  if (exchange.cancelled && exchange.cancelled->load()) return std::unexpected(std::string(kCancelledText));
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("cannot start an HTTP request"));
  HttpReply reply;
  Transfer transfer{&exchange, &reply, curl};
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // http.cpp follows redirects itself, checking each new URL against its scope first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only while this option is 0; without it a cancellation
  // would go unnoticed during a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  if (exchange.connect_timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, exchange.connect_timeout_ms);
  if (exchange.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, exchange.timeout_ms);
  if (cookies) {
    curl_easy_setopt(curl, CURLOPT_SHARE, cookies->share());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  }

  bool page_encoding = false;
  struct curl_slist* list = nullptr;
  for (const auto& [name, value] : exchange.headers) {
    // libcurl derives these from the URL, the body and the connection, and a caller's value could
    // contradict them.
    if (iequals(name, "host") || iequals(name, "content-length") || iequals(name, "transfer-encoding") ||
        iequals(name, "connection") || iequals(name, "expect")) {
      continue;
    }
    if (iequals(name, "accept-encoding")) page_encoding = true;
    // libcurl reads "Name;" as a header with an empty value, whereas "Name:" would remove the
    // header.
    std::string line = name + (value.empty() ? ";" : ": " + value);
    list = curl_slist_append(list, line.c_str());
  }
  // Removes libcurl's own Expect header, so that a large body is sent without waiting for a 100
  // answer.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (!page_encoding) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // decoded for the page

  const std::string& method = exchange.method;
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (exchange.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
    // libcurl does not copy this buffer, so the exchange's body must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body->data());
  } else if (method == "POST") {
    // Without a size and data, libcurl would take the POST body from its read function, which
    // reads standard input by default.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL belongs to the handle and must be copied before the cleanup.
  reply.url = effective ? effective : exchange.url;
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);

  // A cancellation wins even over a transfer that completed in the meantime.
  if (rc == CURLE_ABORTED_BY_CALLBACK || (exchange.cancelled && exchange.cancelled->load())) {
    return std::unexpected(std::string(kCancelledText));
  }
  if (rc != CURLE_OK) {
    if (transfer.aborted_by_consumer) return std::unexpected(std::string("the download was stopped"));
    std::string text = error[0] ? error : curl_easy_strerror(rc);
    return std::unexpected(text);
  }
  if (!transfer.started && exchange.on_start && reply.status >= 200 && reply.status <= 299) {
    exchange.on_start(std::optional<std::uint64_t>(0));  // an empty body
  }
  return reply;
}

}  // namespace tallowmere::plugins
