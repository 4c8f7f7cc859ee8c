/*
 * Brings the application and its main window to the front, carrying on after failures.
 */
#include "focus.hpp"

namespace tallowmere::app {

void focus_main_window(host::AppControl& app, std::ostream& err) {
  if (auto shown = app.show(); !shown) {
    err << "Failed to show Brannoway application: " << shown.error() << '\n' << std::flush;
  }
  host::Window* window = app.get_window("main");
  if (!window) return;
  // The braced list makes the calls in this order, and all of them finish before any result is
  // examined.
  const host::Status steps[] = {window->unminimize(), window->show(), window->set_focus()};
  for (const auto& step : steps) {
    if (!step) err << "Failed to bring Brannoway window to the foreground: " << step.error() << '\n' << std::flush;
  }
}

}  // namespace tallowmere::app
