// History diagnostics export: the history pages hand a diagnostics report (a
// zip archive, or a plain JSON report) to native code, which checks it and
// saves it into the user's Downloads folder as
// "tallowmere-history-diagnostics-<16 hex digits>.zip|json", created new with
// mode 0600, and answers the saved path.
//
//   save_history_diagnostics_zip  (S) archiveBytes: byte array -> path
//   save_history_diagnostics      (S) reportJson: string       -> path
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/table.hpp"

namespace tallowmere::history_diagnostics {

inline constexpr std::size_t kMaxInputBytes = 33'554'432;               // 32 MiB
inline constexpr std::size_t kMaxArchiveEntries = 10'000;
inline constexpr std::uint64_t kMaxUncompressedBytes = 134'217'728;  // 128 MiB
inline constexpr std::string_view kFilePrefix = "tallowmere-history-diagnostics-";
inline constexpr std::string_view kSummaryEntry = "summary.json";
inline constexpr std::string_view kReadmeEntry = "README.txt";

inline constexpr std::string_view kArchiveTooLarge = "Diagnostic archive is too large.";
inline constexpr std::string_view kInvalidArchive = "Invalid diagnostic archive.";
inline constexpr std::string_view kInvalidArchivePath = "Invalid diagnostic archive path.";
inline constexpr std::string_view kReportTooLarge = "Diagnostic report is too large.";
inline constexpr std::string_view kInvalidReport = "Invalid diagnostic report.";

// True when `name`, taken as a relative path, stays inside the archive's root:
// not absolute, never climbing above the root with "..", and free of
// backslashes, colons and zero bytes.
bool stays_inside_root(std::string_view name);

// Checks the archive (size, entry count, required entries, whether every entry
// can be read by its flags, method and local header, every entry name, the
// declared uncompressed total) without saving and without decompressing
// anything.
std::expected<void, std::string> check_archive(std::string_view archive);

// The checked report pretty-printed (two-blank indentation, sorted keys).
std::expected<std::string, std::string> format_report(std::string_view report_json);

// Creates `folder` when missing, then writes `bytes` into a new file with a
// random name and `extension`; answers the file's path.
std::expected<std::string, std::string> save_bytes(const std::string& folder, std::string_view bytes,
                                                   std::string_view extension);

// The two commands, given the resolved Downloads folder.
std::expected<std::string, std::string> save_history_diagnostics_zip(const std::string& downloads,
                                                                     std::string_view archive);
std::expected<std::string, std::string> save_history_diagnostics(const std::string& downloads,
                                                                 std::string_view report_json);

// save_history_diagnostics and save_history_diagnostics_zip (main thread).
void register_history_diagnostics_commands(bridge::CommandTable& table);

}  // namespace tallowmere::history_diagnostics
