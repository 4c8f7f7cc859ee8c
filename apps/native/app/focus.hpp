// Bringing the main window to the front: at start, when the program is
// activated again while running, and when it is launched a second time.
#pragma once

#include <iostream>

#include "host/handle.hpp"

namespace tallowmere::app {

// Shows the application, then asks the window "main" (when it exists) to
// unminimise, show itself and take the keyboard focus; all three are asked
// even when one fails. Failures are printed to `err`, one line each, and the
// program carries on.
void focus_main_window(host::AppControl& app, std::ostream& err = std::cerr);

}  // namespace tallowmere::app
