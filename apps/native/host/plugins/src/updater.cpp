/*
 * Looks for a newer version in a JSON manifest, downloads and verifies its package, and puts the
 * package in place of the program file. A "check" request stores an Update and returns its numeric
 * rid, which later "download", "install" or "download_and_install" requests use to find the stored
 * URL, signature and package. The package is held in memory, and install() accepts it only after
 * verification has succeeded. The handler and its tasks share one UpdaterState, whose two mutexes
 * separate quick table lookups from long downloads and installs. Installing does not restart the
 * program.
 */
#include "host_plugins/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "bridge/args.hpp"
#include "common/json.hpp"
#include "host_plugins/build_settings.hpp"
#include "host_plugins/curl.hpp"
#include "host_plugins/process.hpp"
#include "host_plugins/signature.hpp"
#include "host_plugins/url_scope.hpp"

namespace tallowmere::plugins {
namespace {

using bridge::Json;
using bridge::Response;

// 512 MiB. The package is collected in one string, so this also bounds the memory it takes.
constexpr std::uint64_t kMaxPackageSize = 512ull * 1024 * 1024;
// Progress events are sent once at least 256 KiB have gathered, rather than for every chunk.
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr int kMaxRedirects = 10;

// One offer found by check(). Later requests work from these stored values and do not read the
// manifest again.
struct Update {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::string> verified;  // the package, once downloaded and verified
};

// Shared by the handler and its tasks. The config is set before the handler exists and is only
// read afterwards.
struct UpdaterState {
  UpdaterConfig config;
  // Guards next_id and updates, and is held only for short table operations, never during network
  // or file work.
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Update>> updates;
  // Also guards Update::verified. Where both locks are held, this one is taken before mutex; keep
  // that order to avoid a deadlock.
  std::mutex install_mutex;  // one download or install at a time
};

// An empty pre means a normal release. Build metadata after "+" is not kept, so it plays no part
// in comparisons.
struct Version {
  long long major = 0, minor = 0, patch = 0;
  std::string pre;
};

std::optional<Version> parse_version(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.starts_with('v')) s.remove_prefix(1);
  // Build metadata is cut before the dash is looked for; otherwise the dash in "1.2.3+a-b" would
  // be taken for the start of a pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  long long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = s.find('.');
    // The last number takes all the remaining text, so a fourth component leaves a dot in it and
    // fails the digit test.
    std::string_view number = i < 2 ? s.substr(0, dot) : s;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    // Fifteen digits always fit in a long long, so the multiplication below cannot overflow.
    if (number.empty() || number.size() > 15) return std::nullopt;
    long long value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    *parts[i] = value;
    if (i < 2) s.remove_prefix(dot + 1);
  }
  return v;
}

// Pre-release identifiers compare numerically when both are numbers.
int compare_pre(const std::string& a, const std::string& b) {
  // A release ranks above its own pre-releases, so an empty string is the greater one: 1.0.0 comes
  // after 1.0.0-rc.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      auto dot = s.find('.', start);
      // Without a further dot, dot is npos and the count is larger than what remains, so substr
      // stops at the end of the string.
      out.push_back(s.substr(start, dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  };
  auto x = split(a), y = split(b);
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    bool xn = !x[i].empty() && x[i].find_first_not_of("0123456789") == std::string::npos;
    bool yn = !y[i].empty() && y[i].find_first_not_of("0123456789") == std::string::npos;
    if (xn && yn) {
      // Comparing lengths first orders numbers without converting them, so long ones cannot
      // overflow: "9" is below "10" because it has fewer digits.
      if (x[i].size() != y[i].size()) return x[i].size() < y[i].size() ? -1 : 1;
      if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with other characters, so "1" comes before "alpha".
      return xn ? -1 : 1;
    } else if (x[i] != y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list is the greater: "alpha" comes before
  // "alpha.1".
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

std::expected<Json, std::string> args_of(const bridge::Request& request, std::string_view command,
                                         std::string_view first) {
  return bridge::args_object(request, command, first);
}

std::expected<std::uint64_t, std::string> read_rid(const bridge::Request& request, std::string_view command) {
  auto args = args_of(request, command, "rid");
  if (!args) return std::unexpected(args.error());
  auto it = args->find("rid");
  if (it == args->end()) return std::unexpected(bridge::missing_key_error(command, "rid"));
  // Negative numbers, fractions and strings are refused here; whether the id exists is decided
  // later by find_update().
  if (!it->is_number_unsigned()) return std::unexpected(bridge::invalid_args_error(command, "rid", "expected an id"));
  return it->get<std::uint64_t>();
}

// GET with redirects followed by hand (http and https only).
std::expected<HttpReply, std::string> get(HttpExchange exchange) {
  // The exchange is a copy, so changing its URL does not affect the caller. Hop 0 is the first
  // request, and ten redirects may follow it; an eleventh is an error.
  for (int hop = 0;; ++hop) {
    // Tested on every hop, so a redirect cannot lead to a scheme other than http or https.
    if (!parse_http_url(exchange.url)) return std::unexpected("Not an http or https URL: " + exchange.url);
    auto reply = perform(exchange);
    if (!reply) return reply;
    auto location = header_value(reply->headers, "location");
    // A redirect status without a Location header is returned as it is, and the callers then
    // reject it as outside 200 to 299.
    if (!is_redirect(reply->status) || !location) return reply;
    if (hop >= kMaxRedirects) return std::unexpected(std::string("Too many redirects"));
    auto next = resolve_url(exchange.url, *location);
    if (!next) return std::unexpected("Invalid redirect location: " + *location);
    exchange.url = *next;
  }
}

// Gives null when the manifest offers nothing newer. Otherwise it registers the offer and returns
// its rid with the details for display.
std::expected<Json, std::string> check(UpdaterState& state, const bridge::Request& request) {
  auto args = args_of(request, "check", "target");
  if (!args) return std::unexpected(args.error());
  std::string target = state.config.target;
  // A target in the request replaces the configured one; null counts as absent, as it does for
  // timeout and headers.
  if (auto t = args->find("target"); t != args->end() && !t->is_null()) {
    if (!t->is_string()) return std::unexpected(bridge::invalid_args_error("check", "target", "expected a string"));
    target = t->get<std::string>();
  }
  HttpExchange exchange;
  exchange.url = state.config.endpoint;
  if (auto t = args->find("timeout"); t != args->end() && !t->is_null()) {
    if (!t->is_number_unsigned()) return std::unexpected(bridge::invalid_args_error("check", "timeout", "expected milliseconds"));
    exchange.timeout_ms = static_cast<long>(t->get<std::uint64_t>());
  }
  if (auto h = args->find("headers"); h != args->end() && !h->is_null()) {
    auto bad = [] { return std::unexpected(bridge::invalid_args_error("check", "headers", "expected [name, value] pairs")); };
    if (!h->is_array()) return bad();
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
      std::string name = pair[0], value = pair[1];
      // A line break in a value would add header lines of its own.
      if (!is_valid_header(name, value)) {
        return std::unexpected(bridge::invalid_args_error("check", "headers", "invalid header " + name));
      }
      exchange.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  exchange.headers.emplace_back("Accept", "application/json");
  auto reply = get(exchange);
  if (!reply) return std::unexpected("Could not fetch the update manifest: " + reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected("Could not fetch the update manifest: the server answered " + std::to_string(reply->status));
  }
  // The whole body (a NUL byte does not end it), at a depth that can be copied.
  Json manifest = common::parse_json(reply->body).value_or(Json(Json::value_t::discarded));
  auto invalid = [](std::string why) { return std::unexpected("The update manifest is invalid: " + why); };
  // A body that could not be parsed became a discarded value, which is not an object, so it is
  // also refused here.
  if (!manifest.is_object()) return invalid("not a JSON object");
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string() || !parse_version(version->get<std::string>())) {
    return invalid("no valid version");
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return invalid("no platforms");
  // The manifest's version has already parsed, so an empty result can only mean that the running
  // version does not.
  auto current = compare_versions(version->get<std::string>(), state.config.current_version);
  if (!current) return invalid("the running version cannot be compared");
  // This comes before the platform lookup, so a manifest without this target is an error only when
  // its version is newer.
  if (*current <= 0) return Json(nullptr);
  auto entry = platforms->find(target);
  if (entry == platforms->end()) {
    return std::unexpected("The update manifest has no entry for the platform " + target);
  }
  // On a value that is not an object, find returns end(), so the lookups may come before the
  // is_object test.
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (!entry->is_object() || url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return invalid("the entry for " + target + " needs a url and a signature");
  }
  if (!parse_http_url(url->get<std::string>())) return invalid("the package URL is not an http or https URL");

  auto update = std::make_shared<Update>();
  update->version = version->get<std::string>();
  update->url = url->get<std::string>();
  update->signature = signature->get<std::string>();
  std::uint64_t rid;
  {
    // The lock covers only the id and the insertion; the manifest was fetched without it, so other
    // requests were not held up.
    std::lock_guard lock(state.mutex);
    rid = state.next_id++;
    state.updates[rid] = update;
  }
  // These fields are optional: one that is missing or not a string is reported as null and does
  // not invalidate the manifest.
  Json date = nullptr, body = nullptr;
  if (auto d = manifest.find("pub_date"); d != manifest.end() && d->is_string()) date = *d;
  if (auto n = manifest.find("notes"); n != manifest.end() && n->is_string()) body = *n;
  return Json{{"rid", rid},
              {"currentVersion", state.config.current_version},
              {"version", update->version},
              {"date", date},
              {"body", body},
              {"rawJson", manifest}};
}

// Returns shared ownership, so the Update stays alive after the lock is released, even if another
// request erases its entry.
std::shared_ptr<Update> find_update(UpdaterState& state, std::uint64_t rid) {
  std::lock_guard lock(state.mutex);
  auto it = state.updates.find(rid);
  return it == state.updates.end() ? nullptr : it->second;
}

// Downloads and verifies; the package is kept on the update only when both succeed.
std::expected<void, std::string> download(UpdaterState& state, Update& update, std::uint64_t rid,
                                          bridge::AppHandle& app) {
  // Parsed before the transfer, so an unusable key fails without downloading anything.
  auto key = parse_update_public_key(state.config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto emit = [&](const char* event, Json data) {
    app.emit(kUpdaterProgressEvent, Json{{"rid", rid}, {"event", event}, {"data", std::move(data)}});
  };
  std::string package;
  std::uint64_t unreported = 0;
  bool too_large = false;
  HttpExchange exchange;
  exchange.url = update.url;
  exchange.headers.emplace_back("Accept", "application/octet-stream");
  exchange.on_start = [&](std::optional<std::uint64_t> length) {
    // Only records the excess; on_chunk then stops the transfer at its first call.
    if (length && *length > kMaxPackageSize) too_large = true;
    emit("Started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
  };
  exchange.on_chunk = [&](std::string_view chunk) {
    // Counts the bytes received as well, because the announced length may be absent or too low.
    // The test comes before the append, so the package never exceeds the limit.
    if (too_large || package.size() + chunk.size() > kMaxPackageSize) {
      too_large = true;
      return false;
    }
    package.append(chunk);
    unreported += chunk.size();
    if (unreported >= kProgressStep) {
      emit("Progress", Json{{"chunkLength", unreported}});
      unreported = 0;
    }
    return true;
  };
  auto reply = get(exchange);
  // Tested before the reply, so that a stop for size is reported as such and not as a failed
  // download.
  if (too_large) return std::unexpected(std::string("The update package is too large"));
  if (!reply) return std::unexpected("Could not download the update: " + reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected("Could not download the update: the server answered " + std::to_string(reply->status));
  }
  // Reports what is left below the step. For 700 KiB in chunks of 100 KiB, two events of 300 KiB
  // are sent above and the last 100 KiB here.
  if (unreported > 0) emit("Progress", Json{{"chunkLength", unreported}});
  // Means that all bytes have arrived; verification comes next and can still fail.
  emit("Finished", Json::object());
  if (auto verified = verify_update_signature(*key, update.signature, package); !verified) {
    return std::unexpected(verified.error());
  }
  update.verified = std::move(package);
  return {};
}

// A failed replacement keeps the verified package, so the install can be tried again without a new
// download.
std::expected<void, std::string> install(UpdaterState& state, Update& update) {
  if (!update.verified) return std::unexpected(std::string("The update has not been downloaded"));
  if (state.config.executable.empty()) return std::unexpected(std::string("The program file is unknown"));
  auto r = replace_file_atomically(state.config.executable, *update.verified);
  if (!r) return std::unexpected("Could not install the update: " + r.error());
  // Frees the package's memory; installing this Update again would need another download.
  update.verified.reset();
  return {};
}

}  // namespace

// Returns -1, 0 or 1, or nothing when either version does not parse. "v1.4.0-rc.1" against "1.4.0"
// has equal numbers and gives -1 through compare_pre().
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  if (x->major != y->major) return x->major < y->major ? -1 : 1;
  if (x->minor != y->minor) return x->minor < y->minor ? -1 : 1;
  if (x->patch != y->patch) return x->patch < y->patch ? -1 : 1;
  return compare_pre(x->pre, y->pre);
}

// Writes a complete temporary file and renames it over path, so a reader opening path finds either
// the old file or the new one, never a partial one. A running program keeps using the old file's
// contents.
std::expected<void, std::string> replace_file_atomically(const std::string& path, std::string_view bytes) {
  auto slash = path.rfind('/');
  // The temporary file must be in the target's directory, since rename cannot cross file systems.
  // "/opt/app" uses "/opt", "/app" uses "/" and a bare "app" uses ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  mode_t mode = 0755;
  struct stat st{};
  // The permissions of an existing file are carried over; 0755 applies when there is none to read.
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string temp = dir + "/." + name + ".update-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so from here temp names the real file.
  int fd = mkstemp(temp.data());
  if (fd < 0) return std::unexpected("cannot create a file in " + dir + ": " + std::strerror(errno));
  auto fail = [&](std::string what) -> std::expected<void, std::string> {
    // Saved first, because close and unlink may change errno before the message is built.
    int e = errno;
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return std::unexpected(what + ": " + std::strerror(e));
  };
  std::size_t written = 0;
  // write may accept only part of the data, so the loop continues from the count reached and
  // repeats a call interrupted by a signal.
  while (written < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + temp);
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file with mode 0600, so without this step the new program could not be
  // executed.
  if (fchmod(fd, mode) != 0) return fail("cannot set the mode of " + temp);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("cannot flush " + temp);
  if (close(fd) != 0) {
    // Keeps fail() from closing the descriptor a second time, when its number may already belong
    // to another thread's file.
    fd = -1;
    return fail("cannot close " + temp);
  }
  fd = -1;
  if (rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace " + path);
  // Flushing the directory makes the rename itself durable. Failure here is ignored, because the
  // new file is already in place.
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return {};
}

UpdaterConfig default_updater_config() {
  auto test_server = test_server_origin();
  // A test server replaces only the source of the manifest; the public key stays the built-in one,
  // so packages from it need a matching signature too.
  return UpdaterConfig{
      .endpoint = test_server ? *test_server + kUpdateManifestPath : std::string(build::kUpdaterEndpoint),
      .pubkey = build::kUpdaterPubkey,
      .current_version = TALLOWMERE_VERSION,
      .target = kUpdateTarget,
      .executable = running_executable(),
  };
}

bridge::Plugin make_updater_plugin(UpdaterConfig config) {
  auto state = std::make_shared<UpdaterState>();
  state->config = std::move(config);
  bridge::Plugin plugin;
  plugin.name = kUpdaterPluginName;
  plugin.handler = [state](std::string_view command) -> std::optional<bridge::PluginTask> {
    if (command == "check") {
      return bridge::PluginTask([state](const bridge::Context& ctx) -> Response {
        auto r = check(*state, ctx.request);
        return r ? Response::json(*r) : Response::error(r.error());
      });
    }
    if (command != "download" && command != "install" && command != "download_and_install") return std::nullopt;
    // Copied because the command is only a view, while the task may run after the handler has
    // returned.
    std::string name(command);
    return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
      auto rid = read_rid(ctx.request, name);
      if (!rid) return Response::error(rid.error());
      auto update = find_update(*state, *rid);
      if (!update) return Response::error("Unknown update " + std::to_string(*rid));
      // Taken before verified is read, so a request that waited for a running download finds its
      // package and does not fetch it again.
      std::lock_guard lock(state->install_mutex);
      // "install" never downloads and fails in install() if there is no package; the other two
      // commands skip the download when one is already verified.
      if (name != "install" && !update->verified) {
        if (auto r = download(*state, *update, *rid, ctx.app); !r) return Response::error(r.error());
      }
      if (name != "download") {
        if (auto r = install(*state, *update); !r) return Response::error(r.error());
        std::lock_guard map_lock(state->mutex);
        // After a successful install the rid is no longer valid, and later requests with it get
        // "Unknown update".
        state->updates.erase(*rid);
      }
      return Response::nothing();
    });
  };
  return plugin;
}

}  // namespace tallowmere::plugins
