/*
 * Stores a JSON value from the set_snapshot command as one file in the widget container, and
 * deletes that file on clear_snapshot. The handler built at the end decodes the request, encode
 * turns the value into size-limited text, and the desktop functions find the path through the
 * Platform's callbacks, change the file and then ask for a reload. Writing and clearing share one
 * mutex for the process. Failures travel as strings in std::expected until the handler turns them
 * into error responses.
 */
#include "widgets/plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/paths.hpp"
#include "widget_bridge.h"

namespace tallowmere::widgets {
namespace {

std::string os_error(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

// One snapshot file per program: every write and deletion of it takes this
// lock, so two writes never share the temporary file.
std::mutex& snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Leaves the check to the JSON library: dump is strict by default and throws on a string that is
// not valid UTF-8, so only the throw matters and the text is dropped.
bool valid_utf8(const std::string& text) {
  try {
    (void)bridge::Json(text).dump();
    return true;
  } catch (const bridge::Json::exception&) {
    return false;
  }
}

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice. A negative value from a failed open may be held and is not
// closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the view shrinks by what was taken: of 10 bytes with
// a first result of 4, the next call offers the last 6. EINTR means nothing was written yet, so
// the same bytes are offered again.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> encode(const bridge::Json& value) {
  using Json = bridge::Json;
  // nlohmann's object keeps its keys in a std::map<std::string>: ascending
  // byte order of the UTF-8 text, at every depth. The containers are walked
  // with an explicit stack rather than by the library's recursive dump, so a
  // deeply nested value from the page cannot exhaust the thread's stack;
  // scalars and keys are written by the library itself.
  struct Open {
    // Borrowed from the value passed to encode, which outlives the stack.
    const Json* node;
    Json::const_iterator next;
  };
  std::string out;
  out.reserve(128);
  std::vector<Open> stack;
  auto put = [&](const Json& item) {
    if (item.is_object() || item.is_array()) {
      out += item.is_object() ? '{' : '[';
      stack.push_back(Open{&item, item.cbegin()});
    } else {
      out += item.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
    }
  };
  try {
    put(value);
    // Each pass closes the innermost container or writes one of its elements. {"b":[1,2],"a":null}
    // grows as {"a":null then ,"b":[ then 1 then ,2 then ] and }.
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.next == top.node->cend()) {
        out += top.node->is_object() ? '}' : ']';
        stack.pop_back();
        continue;
      }
      if (top.next != top.node->cbegin()) out += ',';
      if (top.node->is_object()) {
        // Wrapping the key in a Json string gives it the library's quoting and escaping, and the
        // same strict UTF-8 check as the values.
        out += Json(top.next.key()).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
        out += ':';
      }
      const Json& item = *top.next;
      // Advancing must come before put, since a growing stack may move its elements; item stays
      // valid because it refers into the value itself.
      ++top.next;
      put(item);  // may grow the stack: `top` is not used afterwards
    }
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Counted in bytes, not characters; a text of exactly kMaxSnapshotBytes still passes.
  if (out.size() > kMaxSnapshotBytes) return std::unexpected(std::string(kSnapshotTooLarge));
  return out;
}

namespace desktop {

Platform system_platform() {
  return Platform{tallowmere_widget_container_path, tallowmere_reload_widgets};
}

// The lambdas capture the directory by value because they outlive this call.
Platform platform_in(std::string group_dir) {
  return Platform{[group_dir](char* buffer, std::size_t capacity) {
                    return widget_bridge::widgetContainerPathIn(group_dir, buffer, capacity);
                  },
                  [group_dir] { widget_bridge::reloadWidgetsIn(group_dir); }};
}

std::expected<std::string, std::string> snapshot_path(const Platform& platform) {
  std::array<char, 4096> buffer{};
  int32_t status = platform.container_path(buffer.data(), buffer.size());
  if (status != 0)
    return std::unexpected("The macOS widget App Group is unavailable (error " + std::to_string(status) + ").");
  // strnlen keeps the read inside the buffer even if the path fills it without a terminator.
  std::string container(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  if (!valid_utf8(container)) return std::unexpected(std::string(kPathNotUtf8));
  return common::join_path(container, kSnapshotFileName);
}

// Replaces the snapshot in one step: a reader opening the target finds the old text or the new
// one, not a partly written file. On a failure before the rename the old snapshot stays as it was.
std::expected<void, std::string> write(const Platform& platform, std::string_view bytes) {
  std::lock_guard lock(snapshot_mutex());
  auto path = snapshot_path(platform);
  if (!path) return std::unexpected(path.error());
  std::filesystem::path target(*path);
  std::filesystem::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename()) return std::unexpected(std::string(kInvalidWidgetPath));
  // The container holds user data: the directory is private and the file 0600.
  if (auto made = common::create_private_dirs(parent.string()); !made) return std::unexpected(made.error());
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string temporary = (parent / (target.filename().string() + std::string(kTemporarySuffix))).string();
  Fd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  if (auto written = write_all(file.get(), bytes); !written) return written;
  // The data must reach the disk before the new name does; otherwise a crash after the rename
  // could leave an empty or short snapshot.
  if (::fdatasync(file.get()) != 0) return std::unexpected(os_error(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(os_error(errno));
  // Reloading after the rename lets the widgets find the new file. The mutex is still held and is
  // not recursive, so this callback must not call write or clear.
  platform.reload();
  return {};
}

std::expected<void, std::string> clear(const Platform& platform) {
  std::lock_guard lock(snapshot_mutex());
  auto path = snapshot_path(platform);
  if (!path) return std::unexpected(path.error());
  struct stat st {};
  // lstat examines the entry itself, as unlink does, so a symbolic link is judged and removed
  // without following it.
  if (::lstat(path->c_str(), &st) != 0) {
    // Only a missing file is already clear; any other failure is reported.
    if (errno != ENOENT) return std::unexpected(os_error(errno));
    platform.reload();
    return {};
  }
  if (::unlink(path->c_str()) != 0) return std::unexpected(os_error(errno));
  platform.reload();
  return {};
}

}  // namespace desktop

bridge::Plugin make_plugin(desktop::Platform platform) {
  bridge::Plugin plugin;
  plugin.name = kPluginName;
  // Each task copies the platform, so it can run after the handler is gone. An unknown command
  // yields nullopt rather than an error.
  plugin.handler = [platform = std::move(platform)](std::string_view command) -> std::optional<bridge::PluginTask> {
    if (command == "set_snapshot") {
      return bridge::PluginTask([platform](const bridge::Context& ctx) -> bridge::Response {
        auto decoded = bridge::decode_request(ctx.request, "set_snapshot", bridge::arg::Value{"snapshot"});
        if (!decoded) return bridge::Response::error(decoded.error());
        // Encoding comes before any file access, so a value that is too large or badly encoded
        // leaves the existing snapshot untouched.
        auto bytes = encode(std::get<0>(*decoded));
        if (!bytes) return bridge::Response::error(bytes.error());
        auto written = desktop::write(platform, *bytes);
        if (!written) return bridge::Response::error(written.error());
        return bridge::Response::nothing();
      });
    }
    if (command == "clear_snapshot") {
      return bridge::PluginTask([platform](const bridge::Context&) -> bridge::Response {
        auto cleared = desktop::clear(platform);
        if (!cleared) return bridge::Response::error(cleared.error());
        return bridge::Response::nothing();
      });
    }
    return std::nullopt;
  };
  return plugin;
}

}  // namespace tallowmere::widgets
