// The program's start: plugin registration, the set-up hook and the command
// dispatcher, the application context built on its own start-up thread, and
// the event loop.
#pragma once

#include "host/app.hpp"

namespace tallowmere::app {

// The application context fixed at build time: product, window and the
// embedded web interface. Throws when the embedded table is unusable.
host::Context generate_context();

// Builds and runs the application; returns when the event loop ends. Stops
// the process (status 101, one line on standard error) when start-up fails.
void run();

}  // namespace tallowmere::app
