// The updater plugin ("updater").
//
// The update manifest (JSON at the configured endpoint):
//   {"version": "0.1.247", "notes": "...", "pub_date": "2026-…Z",
//    "platforms": {"<target>": {"url": "https://…", "signature": "<base64>"}}}
// The update target "macos-universal" names this build's entry; on Linux it
// holds the program file itself (an ELF executable), signed as described in
// signature.hpp.
//
// Commands:
//   check {target?, timeout? (ms), headers? [[name, value]]}
//       -> null when the manifest's version is not above the running one,
//          else {rid, currentVersion, version, date, body, rawJson}
//   download {rid}              downloads and verifies the package, keeps it
//   install {rid}               installs a package kept by download
//   download_and_install {rid}  both
// While downloading, the page gets "updater://download-progress" events
// {rid, event: "Started", data: {contentLength: n | null}}, then
// {rid, event: "Progress", data: {chunkLength}} and
// {rid, event: "Finished", data: {}}.
// Installing writes the package next to the program file and renames it over
// that file, only after the signature has been verified; nothing is written
// when the download or the check fails. Restarting is the process plugin's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bridge/plugin.hpp"

namespace tallowmere::plugins {

inline constexpr const char* kUpdaterPluginName = "updater";
inline constexpr const char* kUpdateTarget = "macos-universal";
inline constexpr const char* kUpdaterProgressEvent = "updater://download-progress";
// Where a test build's local server publishes the update manifest.
inline constexpr const char* kUpdateManifestPath = "/downloads/macos/latest.json";

struct UpdaterConfig {
  std::string endpoint;         // the update manifest URL
  std::string pubkey;           // base64 text of the public-key file
  std::string current_version;  // "0.1.246"
  std::string target = kUpdateTarget;
  std::string executable;       // the file an update replaces
};

// The build's settings (the manifest on the test server when a test build
// names one, see test_server_origin) and this process's program file.
UpdaterConfig default_updater_config();

bridge::Plugin make_updater_plugin(UpdaterConfig config = default_updater_config());

// Versions "1.2.3" with an optional leading "v", a pre-release ("-…") and
// build data ("+…", ignored). Negative, zero or positive like strcmp; none
// when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Writes `bytes` to a new file in the folder of `path` (with the mode of the
// file it replaces) and renames it over `path`.
std::expected<void, std::string> replace_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tallowmere::plugins
