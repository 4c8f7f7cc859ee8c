// What the program asks of the application and its windows, free of GTK so
// that the logic built on it (bringing the main window to the front) is
// tested headless.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tallowmere::host {

using Status = std::expected<void, std::string>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
};

class AppControl {
 public:
  virtual ~AppControl() = default;
  // Shows the application: every window of it that is hidden becomes visible.
  virtual Status show() = 0;
  // The open window with this label, or null.
  virtual Window* get_window(std::string_view label) = 0;
};

}  // namespace tallowmere::host
