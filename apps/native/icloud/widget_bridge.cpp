/*
 * Resolves the widget container directory for C callers and keeps a reload counter in a file
 * inside it. Both the default entries and the `group_dir` variants first obtain a directory
 * through `container_directory`, then share `copy_container_path` or `reload_in`. A reload runs
 * through `record_reload`, which reads, increments and rewrites the count under one exclusive
 * lock, while `reload_count` reads it under a shared one. Failures travel as empty optionals or
 * error texts and become status codes or a line on stderr at the outer functions.
 */
#include "widget_bridge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <system_error>

#include "common/paths.hpp"

namespace tallowmere::widget_bridge {
namespace {

std::string os_error(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

// Holds a file descriptor and its flock() until destroyed.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags, int operation) {
    // Close-on-exec matters for the lock too: a descriptor inherited by an executed program would
    // keep the flock() held after this object closes its own. The mode counts only when O_CREAT
    // makes the file.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // Without LOCK_NB in `operation` this waits for the other holder; a signal only restarts the
    // wait.
    while (::flock(fd_, operation) != 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may overwrite errno.
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);  // also releases the lock
  }
  // A copy would close the same descriptor twice.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  // -1 means that neither file nor lock is held, and `error_` then has the errno of the failed
  // step.
  int fd_ = -1;
  int error_ = 0;
};

// The whole content (a count is a few bytes; more than 64 is not a count).
std::expected<std::string, int> read_small(int fd) {
  std::string out;
  char chunk[65];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // Only a zero-byte read marks the end of the file; a short read just moves `offset` on.
    if (n == 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
    offset += n;
    if (out.size() > 64) return out;
  }
}

// "" is 0; otherwise decimal digits and one line feed.
std::optional<uint64_t> parse_count(std::string_view text) {
  if (text.empty()) return 0;
  // "12\n" gives 12, but "12" and "\n" give nothing.
  if (text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12x"; a value beyond 64 bits arrives as an error
  // in `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> container_directory() {
  auto dir = common::app_group_dir();
  if (!dir) return std::nullopt;
  return container_directory(*dir);
}

std::optional<std::string> container_directory(const std::string& group_dir) {
  if (group_dir.empty() || !common::create_private_dirs(group_dir)) return std::nullopt;
  return group_dir;
}

bool copyWidgetPath(std::string_view path, char* buffer, size_t capacity) {
  // The extra byte is for the terminator: a path of 10 bytes needs a capacity of 11.
  if (buffer == nullptr || capacity < path.size() + 1) return false;
  std::memcpy(buffer, path.data(), path.size());
  buffer[path.size()] = '\0';
  return true;
}

namespace {

int32_t copy_container_path(const std::optional<std::string>& dir, char* buffer, size_t capacity) {
  // Checked before the buffer, so a missing container answers 1 even when `buffer` is null.
  if (!dir) return 1;
  return copyWidgetPath(*dir, buffer, capacity) ? 0 : 2;
}

void reload_in(const std::optional<std::string>& dir) {
  if (!dir) return;  // nothing to reload without a container
  if (auto r = record_reload(*dir); !r) std::cerr << "Failed to reload the widgets: " << r.error() << '\n';
}

}  // namespace

int32_t tallowmereWidgetContainerPath(char* buffer, size_t capacity) {
  return copy_container_path(container_directory(), buffer, capacity);
}

int32_t widgetContainerPathIn(const std::string& group_dir, char* buffer, size_t capacity) {
  return copy_container_path(container_directory(group_dir), buffer, capacity);
}

std::expected<uint64_t, std::string> record_reload(const std::string& container) {
  std::string path = common::join_path(container, kReloadFileName);
  // The lock spans reading and writing; otherwise two callers could both read 4 and both store 5,
  // losing a request. O_NOFOLLOW makes the open fail when the file name itself is a symbolic link.
  LockedFile file(path, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_EX);
  if (file.fd() < 0) return std::unexpected(os_error(file.error()) + ": " + path);
  auto text = read_small(file.fd());
  if (!text) return std::unexpected(os_error(text.error()) + ": " + path);
  // A damaged count starts again from zero rather than stopping the reloads.
  uint64_t next = parse_count(*text).value_or(0) + 1;
  std::string line = std::to_string(next) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    // A write may take fewer bytes than offered, so `done` serves as both the position in `line`
    // and the file offset.
    ssize_t n = ::pwrite(file.fd(), line.data() + done, line.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno) + ": " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  // Cuts what a longer old content leaves behind: "damaged\n" overwritten by "1\n" would otherwise
  // keep its last six bytes and no longer parse.
  if (::ftruncate(file.fd(), static_cast<off_t>(line.size())) != 0)
    return std::unexpected(os_error(errno) + ": " + path);
  return next;
}

std::optional<uint64_t> reload_count(const std::string& container) {
  std::string path = common::join_path(container, kReloadFileName);
  LockedFile file(path, O_RDONLY | O_NOFOLLOW, LOCK_SH);
  if (file.fd() < 0) {
    // No file yet means no reload was recorded; this side never creates it.
    if (file.error() == ENOENT) return 0;
    return std::nullopt;
  }
  auto text = read_small(file.fd());
  if (!text) return std::nullopt;
  // Unlike `record_reload`, a damaged count is reported as nothing, not taken as zero.
  return parse_count(*text);
}

void tallowmereReloadWidgets() { reload_in(container_directory()); }

void reloadWidgetsIn(const std::string& group_dir) { reload_in(container_directory(group_dir)); }

}  // namespace tallowmere::widget_bridge

// Nothing may unwind through the C entries.
extern "C" int32_t tallowmere_widget_container_path(char* buffer, size_t capacity) {
  try {
    return tallowmere::widget_bridge::tallowmereWidgetContainerPath(buffer, capacity);
  } catch (...) {
    // The caller sees an exception as the status for an unavailable container.
    return 1;
  }
}

extern "C" void tallowmere_reload_widgets(void) {
  try {
    tallowmere::widget_bridge::tallowmereReloadWidgets();
  } catch (...) {
  }
}
