// Reload requests from the desktop program: it counts them in the
// container's file "widget-reload" (under an exclusive flock). A change of the
// count, or the container appearing, reloads every timeline.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallowmere::extension {

inline constexpr const char* kReloadFileName = "widget-reload";

// The count in `container` read under a shared flock: 0 when the file is
// missing or empty, none when it cannot be read or holds no count.
std::optional<std::uint64_t> readReloadCount(const std::string& container);

class ReloadWatch {
 public:
  ReloadWatch(std::string container, std::function<void()> on_reload);
  ~ReloadWatch();
  ReloadWatch(const ReloadWatch&) = delete;
  ReloadWatch& operator=(const ReloadWatch&) = delete;

  // Starts watching; the count read now is the baseline (no reload).
  void start();

 private:
  // Watches the container when it exists, else its nearest existing ancestor.
  void arm();
  void changed(GFile* file, GFileMonitorEvent event);
  static void on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);

  std::string container_;
  std::function<void()> on_reload_;
  GFileMonitor* monitor_ = nullptr;
  std::string watched_;
  bool watching_container_ = false;
  // The last count seen; none while the file could not be read, so that any
  // count read afterwards counts as a change.
  std::optional<std::uint64_t> count_;
};

}  // namespace tallowmere::extension
