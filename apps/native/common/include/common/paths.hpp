// Per-user directories of the program on Linux (XDG base directories) and
// creation of private directories.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tallowmere::common {

// The bundle identifier; names the application data directory.
inline constexpr std::string_view kAppIdentifier = "com.brannoway.app";

// Application group shared with the widget extension: the developer-team
// identifier, a dot and the bundle identifier. The team identifier is a build
// setting (-DTALLOWMERE_TEAM_ID="...").
#ifndef TALLOWMERE_TEAM_ID
#define TALLOWMERE_TEAM_ID "BRANNOWAY"
#endif
inline constexpr std::string_view kAppGroupIdentifier = TALLOWMERE_TEAM_ID ".com.brannoway.app";

// The user's home: $HOME, else the password database entry.
std::expected<std::string, std::string> home_dir();
// $XDG_DATA_HOME when set to an absolute path, else <home>/.local/share.
std::expected<std::string, std::string> user_data_home();
// <user data home>/com.brannoway.app
std::expected<std::string, std::string> app_data_dir();
// <user data home>/<app group identifier>
std::expected<std::string, std::string> app_group_dir();
// XDG_DOWNLOAD_DIR from <config home>/user-dirs.dirs, else <home>/Downloads.
std::expected<std::string, std::string> downloads_dir();

// "dir/name" with exactly one separator between them.
std::string join_path(std::string_view dir, std::string_view name);

// Creates `path` and its missing parents with mode 0700 (user data lives
// below). Directories that already exist are left as they are. Errors name
// the directory and the system error.
std::expected<void, std::string> create_private_dirs(const std::string& path);

}  // namespace tallowmere::common
