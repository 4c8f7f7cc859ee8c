/*
 * Decides whether an address belongs to the app by comparing its scheme without regard to case and
 * its authority exactly, and builds app addresses and the navigation rule on the same constants.
 */
#include "host/origin.hpp"

#include <algorithm>
#include <cctype>

namespace tallowmere::host {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string app_url(std::string_view path) {
  std::string url(kAppOrigin);
  url += path;
  return url;
}

bool is_app_origin(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || !iequals(uri.substr(0, colon), kAppScheme)) return false;
  auto rest = uri.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  // The authority ends at the first slash, question mark or hash. With none of them, end is npos
  // and the whole rest is compared.
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  // WebKit lower-cases the host of a parsed URL; anything else (user
  // information, a port, another spelling) is a different origin.
  return authority == kAppHost;
}

bool is_allowed_navigation(std::string_view uri) {
  if (is_app_origin(uri)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  // A blob address carries its creator's origin after the prefix, so the remainder is judged as an
  // address itself; a bare "blob:" is refused.
  if (uri.size() > 5 && iequals(uri.substr(0, 5), "blob:")) return is_app_origin(uri.substr(5));
  return false;
}

}  // namespace tallowmere::host
