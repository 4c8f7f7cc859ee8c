/*
 * Turns changes in a directory into reload callbacks on the GLib main loop. start() arms a file
 * monitor and records a baseline count; each event then reaches changed(), which compares a
 * freshly read count with the recorded one. While the container does not exist, the monitor sits
 * on its nearest existing ancestor and arm() moves it closer as directories appear. The fields
 * watched_, watching_container_ and count_ describe the current monitor target and the last state
 * reported, and must change together with it.
 */
#include "reload_watch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <iostream>

namespace tallowmere::extension {
namespace {

bool is_dir(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// "/a/b" gives "/a"; "/a" and a name without a slash give "/", which lets the climb in arm() end.
std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::uint64_t> readReloadCount(const std::string& container) {
  std::string path = container + "/" + kReloadFileName;
  // O_NOFOLLOW makes a symbolic link in place of the file an error, and O_NONBLOCK keeps the open
  // from hanging on a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? std::optional<std::uint64_t>(0) : std::nullopt;
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  std::string text;
  // One byte more than the 64 accepted, so a single read is enough to tell that a file is too
  // long.
  char chunk[65];
  for (;;) {
    // Reading at the offset of what is already held lets a short or interrupted read carry on
    // without a gap.
    ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0 || text.size() > 64) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);  // also releases the lock
  if (text.empty()) return 0;
  if (text.size() > 64 || text.back() != '\n' || text.size() == 1) return std::nullopt;
  std::uint64_t value = 0;
  // The number must fill everything before the newline: "12\n" gives 12, while "12a\n" stops early
  // and "-1\n" or a value beyond 64 bits fails, each giving none.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, value);
  if (ec != std::errc() || end != text.data() + text.size() - 1) return std::nullopt;
  return value;
}

ReloadWatch::ReloadWatch(std::string container, std::function<void()> on_reload)
    : container_(std::move(container)), on_reload_(std::move(on_reload)) {}

ReloadWatch::~ReloadWatch() {
  if (monitor_) {
    // The handler holds a bare pointer to this object, so it has to go before the object does.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

void ReloadWatch::start() {
  // Arming comes before the read: in the opposite order a count written in between would be
  // neither in the baseline nor reported.
  arm();
  count_ = watching_container_ ? readReloadCount(container_) : std::optional<std::uint64_t>(0);
}

void ReloadWatch::arm() {
  std::string target = container_;
  while (!is_dir(target) && target != "/") target = parent_of(target);
  bool container = target == container_;
  // Already on the right directory, so the running monitor is kept along with its pending events.
  if (monitor_ && target == watched_) return;
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
    monitor_ = nullptr;
  }
  GFile* dir = g_file_new_for_path(target.c_str());
  GError* error = nullptr;
  monitor_ = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(dir);
  watched_ = target;
  watching_container_ = container;
  if (!monitor_) {
    std::cerr << "Unable to watch " << target << " for widget reloads: " << (error ? error->message : "") << '\n';
    if (error) g_error_free(error);
    return;
  }
  g_file_monitor_set_rate_limit(monitor_, 100);
  g_signal_connect(monitor_, "changed", G_CALLBACK(on_changed), this);
}

void ReloadWatch::on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self) {
  static_cast<ReloadWatch*>(self)->changed(file, event);
}

void ReloadWatch::changed(GFile* file, GFileMonitorEvent event) {
  if (!watching_container_) {
    // Something changed above the container: move closer, and when the
    // container has appeared, that is a reload.
    arm();
    if (watching_container_) {
      // The count is taken over before the callback, so the next event compares against the state
      // this reload already covers.
      count_ = readReloadCount(container_);
      on_reload_();
    }
    return;
  }
  if (!is_dir(container_)) {
    // The container went away, and the snapshot with it.
    arm();
    count_ = 0;
    on_reload_();
    return;
  }
  (void)file;
  (void)event;
  auto count = readReloadCount(container_);
  // Events for other files in the container end here. Two failed reads also compare equal; going
  // from 5 to none is recorded silently, and a later 5 then reloads.
  if (count == count_) return;
  count_ = count;
  if (count) on_reload_();
}

}  // namespace tallowmere::extension
