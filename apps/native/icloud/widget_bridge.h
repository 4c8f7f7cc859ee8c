/* Widget bridge: the two platform services the `widgets` plugin needs, with a
 * plain C calling convention so that the plugin stays free of platform code.
 *
 * On this platform the application-group container is a per-user directory
 * (mode 0700) named after the application group (team identifier, a dot and
 * the bundle identifier) below the user's data home, and "reload the widgets"
 * is recorded in the container's file "widget-reload": the decimal count of
 * reload requests followed by a line feed, updated under an exclusive flock()
 * on that file. The widget extension watches it and reads it under a shared
 * lock. */
#ifndef TALLOWMERE_WIDGET_BRIDGE_H
#define TALLOWMERE_WIDGET_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the container directory's path into `buffer` as UTF-8 followed by
 * one zero byte. The container is created (mode 0700) when missing.
 *   0: written;
 *   1: no container is available (no home directory, or it cannot be created);
 *   2: `buffer` is null or `capacity` is below the path's byte count plus one;
 *      nothing is written. */
int32_t tallowmere_widget_container_path(char* buffer, size_t capacity);

/* Asks the widgets to reload their timelines. Never fails towards the caller. */
void tallowmere_reload_widgets(void);

#ifdef __cplusplus
}  /* extern "C" */

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::widget_bridge {

/* The file in the container that counts reload requests. */
inline constexpr std::string_view kReloadFileName = "widget-reload";

/* The container's path, or the status code 1 as std::nullopt. */
std::optional<std::string> container_directory();
/* The same for a container at `group_dir` (created 0700 when missing); an
 * empty `group_dir` is no container. */
std::optional<std::string> container_directory(const std::string& group_dir);

/* The same operations as the C entries above. */
int32_t tallowmereWidgetContainerPath(char* buffer, size_t capacity);
void tallowmereReloadWidgets();
/* And for the container at `group_dir` instead of the user's one (a program
 * run whose folders are given to it, such as the test probe). */
int32_t widgetContainerPathIn(const std::string& group_dir, char* buffer, size_t capacity);
void reloadWidgetsIn(const std::string& group_dir);

/* Copies `path` and a terminating zero byte when `buffer` is not null and
 * `capacity` holds them; otherwise leaves the buffer untouched. */
bool copyWidgetPath(std::string_view path, char* buffer, size_t capacity);

/* Adds one to the reload count in `container` (creating the file, 0600);
 * answers the new count or the error text. */
std::expected<uint64_t, std::string> record_reload(const std::string& container);

/* The reload count in `container`: 0 when the file is missing or empty,
 * std::nullopt when it cannot be read or holds anything but a count. */
std::optional<uint64_t> reload_count(const std::string& container);

}  // namespace tallowmere::widget_bridge
#endif

#endif /* TALLOWMERE_WIDGET_BRIDGE_H */
