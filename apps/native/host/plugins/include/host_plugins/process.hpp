// The process-control plugin ("process"): `restart` ends the program the
// normal way (its event loop ends, so every exit step runs) and starts the
// program file again with the same arguments once this process is gone, so
// the new instance can take over the single-instance name.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "bridge/plugin.hpp"

namespace tallowmere::plugins {

inline constexpr const char* kProcessPluginName = "process";

// The program file this process runs, resolved once at start (so that it
// still names the file after an update has replaced it).
const std::string& running_executable();
// This process's arguments.
const std::vector<std::string>& launch_arguments();

struct RestartPlan {
  std::string executable;
  std::vector<std::string> arguments;  // argv, [0] included
  // Ends the event loop; answers an error when there is no application.
  std::function<std::expected<void, std::string>()> quit;
};

// The plan of this process: its program file, its arguments and the default
// GApplication's quit.
RestartPlan default_restart_plan();

// Starts a waiter that runs `plan.executable` once this process has exited,
// then quits.
std::expected<void, std::string> restart(const RestartPlan& plan);

bridge::Plugin make_process_plugin(std::function<RestartPlan()> plan = default_restart_plan);

}  // namespace tallowmere::plugins
