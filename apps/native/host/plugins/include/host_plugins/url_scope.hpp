// URL scopes of the framework plugins.
//
// The HTTP-request plugin admits a URL only when it matches one of its
// allowed patterns: scheme, host and port exactly (the port may be implied by
// the scheme), and the path either anything below a prefix ("/**"), or one
// exact path. A URL with user information, or whose path holds a "." or ".."
// segment (also percent-encoded), matches nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::plugins {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // explicit or the scheme's default
  std::string path;    // percent-encoded, dot segments removed, "/" at least
  bool has_user = false;
  std::string normalized;  // the URL as the HTTP client will request it
};

// Absolute http or https URLs only.
std::optional<ParsedUrl> parse_http_url(std::string_view url);

// `relative` (a Location header) resolved against the absolute `base`.
std::optional<std::string> resolve_url(std::string_view base, std::string_view relative);

struct UrlPattern {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string path;  // "/**", "/downloads/**" or an exact path
  std::string text() const;
};

class UrlScope {
 public:
  explicit UrlScope(std::vector<UrlPattern> allowed) : allowed_(std::move(allowed)) {}
  bool allows(std::string_view url) const;
  const std::vector<UrlPattern>& patterns() const { return allowed_; }

 private:
  std::vector<UrlPattern> allowed_;
};

// The local development server's port: http://127.0.0.1:3000, also reached
// as http://localhost:3000.
inline constexpr int kLocalServerPort = 3000;

// The environment variable that names a test build's local server.
inline constexpr const char* kTestServerOriginVariable = "TALLOWMERE_TEST_SERVER_ORIGIN";

// "http://127.0.0.1:<port>" or "http://localhost:<port>" (a trailing "/" is
// allowed) as an origin; nothing for any other text.
std::optional<std::string> loopback_origin(std::string_view value);

// A test build started with TALLOWMERE_TEST_SERVER_ORIGIN finds its local
// server at that origin instead of port 3000, so that test runs side by side
// each reach a server of their own: the page's API and site, the HTTP-request
// scope and the update manifest all move there. Throws when the value is not
// a loopback origin. Other builds never read the variable and get nothing.
std::optional<std::string> test_server_origin();

// The eight patterns of the HTTP-request commands, from the build settings:
// the API host (any path), the product web site's "/downloads/**" and
// "/help/changelog.json", the same three for the previous brand, all over
// https, and the local development server at http://localhost:<local_port>
// and http://127.0.0.1:<local_port>.
UrlScope http_scope(std::string_view api_host, std::string_view site_host, std::string_view previous_api_host,
                    std::string_view previous_site_host, int local_port = kLocalServerPort);
// The build's scope, on the test server's port when a test build names one.
UrlScope default_http_scope();

// The URL opener's scope: http, https, mailto and tel URLs (no control
// characters or blanks; http and https need a host).
bool opener_allows(std::string_view url);

// "URL not allowed on the configured scope: <url>"
std::string url_not_allowed_text(std::string_view url);

}  // namespace tallowmere::plugins
