// The HTTP-request plugin ("http"): the page's server requests in the desktop
// program, made by native code so that they are not bound by the web view's
// origin rules, and restricted to the allowed URL patterns.
//
// Commands (all tasks; ids are numbers handed out by the plugin):
//   fetch        {clientConfig: {method, url, headers: [[name, value]...],
//                 data: [bytes] | null, maxRedirections?, connectTimeout? (ms)}}
//                -> request id; refused at once when the URL is not allowed
//   fetch_send   {rid} -> {status, statusText, url, headers, rid}: performs the
//                request, following redirects by hand (at most maxRedirections,
//                20 by default, 0 = none) and checking every hop's URL; the
//                answer's rid names its body
//   fetch_read_body   {rid} -> the whole body as raw bytes (once)
//   fetch_cancel      {rid} -> cancels the request (waiting or in flight)
//   fetch_cancel_body {rid} -> drops a body that will not be read
// Cookies set by answers are kept in memory for the program's run and sent
// with later requests, as a browser would.
#pragma once

#include <memory>

#include "bridge/acl.hpp"
#include "bridge/plugin.hpp"
#include "host_plugins/url_scope.hpp"

namespace tallowmere::plugins {

inline constexpr const char* kHttpPluginName = "http";

bridge::Plugin make_http_plugin(UrlScope scope);
bridge::Plugin make_http_plugin();  // the build's scope

}  // namespace tallowmere::plugins
