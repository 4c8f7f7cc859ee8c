// The `widgets` plugin: replaces or deletes the widget snapshot file
// "widget-snapshot.json" in the application-group container shared with the
// widget extension, then asks the widgets to reload.
//
//   plugin:widgets|set_snapshot   {snapshot: any JSON value} -> null
//   plugin:widgets|clear_snapshot                            -> null
//
// The file is compact UTF-8 JSON with the keys of every object in ascending
// byte order, at most 65,536 bytes, replaced atomically (temporary file, data
// sync, rename) so that the extension never reads a partial snapshot. Writes
// and deletions are serialised within the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/plugin.hpp"

namespace tallowmere::widgets {

inline constexpr const char* kPluginName = "widgets";
inline constexpr std::string_view kSnapshotFileName = "widget-snapshot.json";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::size_t kMaxSnapshotBytes = 65536;
inline constexpr std::string_view kSnapshotTooLarge = "Widget snapshot is too large.";
inline constexpr std::string_view kInvalidWidgetPath = "invalid widget path";
inline constexpr std::string_view kPathNotUtf8 = "The macOS widget container path is not valid UTF-8.";

// The snapshot's bytes: compact, sorted keys, non-ASCII characters as UTF-8;
// "Widget snapshot is too large." above 65,536 bytes.
std::expected<std::string, std::string> encode(const bridge::Json& value);

namespace desktop {

// The platform services (the widget bridge functions by default; tests put
// their own in).
struct Platform {
  std::function<int32_t(char* buffer, std::size_t capacity)> container_path;
  std::function<void()> reload;
};
Platform system_platform();
// The widget bridge functions for the container at `group_dir` (a program run
// whose folders are given to it).
Platform platform_in(std::string group_dir);

// <container>/widget-snapshot.json, or "The macOS widget App Group is
// unavailable (error N)." / the UTF-8 error.
std::expected<std::string, std::string> snapshot_path(const Platform& platform);

// Atomic replacement of the snapshot file with `bytes`, then a widget reload.
// On failure the previous snapshot stays, the temporary file may remain and
// nothing is reloaded.
std::expected<void, std::string> write(const Platform& platform, std::string_view bytes);

// Deletes the snapshot file (a missing file is already clear), then reloads.
std::expected<void, std::string> clear(const Platform& platform);

}  // namespace desktop

// set_snapshot and clear_snapshot (as tasks); every other name is not handled.
bridge::Plugin make_plugin(desktop::Platform platform = desktop::system_platform());

}  // namespace tallowmere::widgets
