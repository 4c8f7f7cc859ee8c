/*
 * Decides which URLs the program may fetch or open, and leaves the parsing and resolving of
 * addresses to libcurl. parse_http_url() is the common step: it refuses ambiguous text and returns
 * lower-case, comparable parts. UrlScope::allows() matches those parts against the patterns built
 * by http_scope(), while opener_allows() judges mainly by scheme and does not restrict the host.
 * In test builds an environment variable can name a loopback server, whose port then replaces the
 * local one in the scope.
 */
#include "host_plugins/url_scope.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "host_plugins/build_settings.hpp"

namespace tallowmere::plugins {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // bytes above 127 can have as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// libcurl allocates the text, so it is copied and then freed here. A part that the URL lacks, such
// as a user, gives nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

bool has_control_or_blank(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// A path segment that a server could read as "." or "..", once decoded.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  // The segments are compared in lower case with "%2e" read as a dot, so "/a/%2E./b" is found to
  // contain "..". Using <= also covers the empty segment after a final slash.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string segment = lower(path.substr(start, end - start));
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if (segment.compare(i, 3, "%2e") == 0) {
        decoded += '.';
        i += 2;
      } else {
        decoded += segment[i];
      }
    }
    if (decoded == "." || decoded == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<ParsedUrl> parse_http_url(std::string_view text) {
  // Some URL parsers read a backslash as a slash, so such text could mean different hosts to
  // different programs. Refusing control bytes also excludes NUL, which would cut the C string
  // below short.
  if (text.empty() || has_control_or_blank(text) || text.find('\\') != std::string_view::npos) return std::nullopt;
  Url u(curl_url());
  if (!u) return std::nullopt;
  std::string copy(text);
  if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  ParsedUrl out;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto path = part(u.get(), CURLUPART_PATH);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto whole = part(u.get(), CURLUPART_URL);
  if (!scheme || !host || !path || !port || !whole) return std::nullopt;
  out.scheme = lower(*scheme);
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  out.host = lower(*host);
  if (out.host.empty()) return std::nullopt;
  try {
    out.port = std::stoi(*port);
  } catch (...) {
    return std::nullopt;
  }
  out.path = path->empty() ? "/" : *path;
  // Only recorded here; allows() and loopback_origin() are the ones that refuse it.
  out.has_user = part(u.get(), CURLUPART_USER).has_value() || part(u.get(), CURLUPART_PASSWORD).has_value();
  out.normalized = *whole;
  return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view relative) {
  if (has_control_or_blank(relative)) return std::nullopt;
  Url u(curl_url());
  if (!u) return std::nullopt;
  std::string b(base), r(relative);
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Fragments are never sent.
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(u.get(), CURLUPART_URL);
}

std::string UrlPattern::text() const {
  bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  return scheme + "://" + host + (default_port ? "" : ":" + std::to_string(port)) + path;
}

bool UrlScope::allows(std::string_view url) const {
  auto parsed = parse_http_url(url);
  // Dot segments are refused because "/downloads/../x" begins with an allowed prefix, yet a server
  // may resolve it to a path outside.
  if (!parsed || parsed->has_user || has_dot_segment(parsed->path)) return false;
  for (const auto& p : allowed_) {
    if (p.scheme != parsed->scheme || p.host != parsed->host || p.port != parsed->port) continue;
    if (p.path.ends_with("/**")) {
      std::string_view prefix = std::string_view(p.path).substr(0, p.path.size() - 2);  // keeps the "/"
      if (parsed->path.starts_with(prefix)) return true;
    } else if (parsed->path == p.path) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> loopback_origin(std::string_view value) {
  // Refused up front because the path test below would not notice a query or fragment.
  if (value.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto parsed = parse_http_url(value);
  if (!parsed || parsed->scheme != "http" || parsed->has_user || parsed->path != "/") return std::nullopt;
  if (parsed->host != "127.0.0.1" && parsed->host != "localhost") return std::nullopt;
  // Written as a page writes an origin: without the scheme's default port.
  return UrlPattern{parsed->scheme, parsed->host, parsed->port, ""}.text();
}

std::optional<std::string> test_server_origin() {
#if TALLOWMERE_TEST_BUILD
  const char* value = std::getenv(kTestServerOriginVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // A value that is set but unusable throws, so a mistyped setting cannot silently lead to the
  // normal servers.
  auto origin = loopback_origin(value);
  if (!origin) {
    throw std::runtime_error(std::string(kTestServerOriginVariable) + " must be http://127.0.0.1:<port>, not \"" +
                             value + "\"");
  }
  return origin;
#else
  return std::nullopt;
#endif
}

UrlScope http_scope(std::string_view api_host, std::string_view site_host, std::string_view previous_api_host,
                    std::string_view previous_site_host, int local_port) {
  std::vector<UrlPattern> patterns;
  // The current and the previous hosts get the same three patterns each; with the two loopback
  // entries below that makes eight.
  for (auto [api, site] : {std::pair{api_host, site_host}, std::pair{previous_api_host, previous_site_host}}) {
    patterns.push_back({"https", lower(api), 443, "/**"});
    patterns.push_back({"https", lower(site), 443, "/downloads/**"});
    patterns.push_back({"https", lower(site), 443, "/help/changelog.json"});
  }
  patterns.push_back({"http", "localhost", local_port, "/**"});
  patterns.push_back({"http", "127.0.0.1", local_port, "/**"});
  return UrlScope(std::move(patterns));
}

UrlScope default_http_scope() {
  int port = kLocalServerPort;
  // The parse cannot come back empty, since loopback_origin() built this text from a URL that had
  // already parsed.
  if (auto origin = test_server_origin()) port = parse_http_url(*origin)->port;
  return http_scope(build::kApiHost, build::kSiteHost, build::kPreviousApiHost, build::kPreviousSiteHost, port);
}

bool opener_allows(std::string_view url) {
  if (url.empty() || has_control_or_blank(url)) return false;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = lower(url.substr(0, colon));
  // Something must follow the colon: "tel:1" passes and "tel:" does not.
  if (scheme == "mailto" || scheme == "tel") return url.size() > colon + 1;
  if (scheme == "http" || scheme == "https") {
    auto parsed = parse_http_url(url);
    return parsed.has_value();
  }
  return false;
}

std::string url_not_allowed_text(std::string_view url) {
  return "URL not allowed on the configured scope: " + std::string(url);
}

}  // namespace tallowmere::plugins
