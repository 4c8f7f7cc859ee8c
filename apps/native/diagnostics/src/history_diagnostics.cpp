/*
 * Checks a diagnostics archive or JSON report and saves it under a random name in the Downloads
 * folder. Each command resolves the folder, then validates the input, and only then touches the
 * disk through save_bytes, so refused input leaves neither folder nor file behind. The archive is
 * stored byte for byte, while the report is parsed and printed anew. Failures travel back as text
 * in std::expected.
 */
#include "diagnostics/history_diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "diagnostics/zip_directory.hpp"

namespace tallowmere::history_diagnostics {
namespace {

using Json = common::Json;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Gives, for example, "No such file or directory (os error 2)".
std::string os_error(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

// Version 1 of the report: an object whose `version` is the integer 1
// (not 1.0, not "1").
bool is_version_one(const Json& report) {
  if (!report.is_object()) return false;
  auto version = report.find("version");
  // The JSON library stores non-negative integers as unsigned, so -1, 1.0 and "1" all fail the
  // type test before get is reached.
  return version != report.end() && version->is_number_unsigned() && version->get<std::uint64_t>() == 1;
}

// Reports are a few levels deep. Pretty-printing indents every line by its
// depth, so a deeply nested text would grow quadratically (a 100 kB text to
// gigabytes) and the printer's recursion would overflow the stack.
constexpr std::size_t kMaxReportNesting = 64;

// The reason for a failure is dropped, since the caller answers one fixed message for all of them.
std::optional<Json> parse_report(std::string_view text) {
  auto report = common::parse_json(text, {.max_depth = kMaxReportNesting});
  if (!report) return std::nullopt;
  return std::move(*report);
}

// The path as the page receives it: bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(const std::string& text) {
  // The lossy dump puts in the replacement characters, and parsing the result removes the JSON
  // quoting again.
  return Json::parse(common::dump_json_lossy(Json(text))).get<std::string>();
}

std::expected<std::string, std::string> downloads_of(const bridge::Context& ctx) {
  std::string folder = ctx.app.downloads_dir();
  if (folder.empty()) return fail("The Downloads folder could not be determined.");
  return folder;
}

}  // namespace

bool stays_inside_root(std::string_view name) {
  // The length 3 is given explicitly because the list contains a zero byte, at which a plain
  // literal would end.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  if (name.starts_with('/')) return false;
  // Counts how many folders deep the path is after each part. "a/../b" goes 1, 0, 1 and passes;
  // "a/../../b" would drop below 0 at the second ".." and is refused, even though it descends
  // again later.
  std::size_t depth = 0;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

// The order of the checks decides which message the caller sees: size first, then structure and
// required entries, then each entry in directory order.
std::expected<void, std::string> check_archive(std::string_view archive) {
  if (archive.size() > kMaxInputBytes) return fail(kArchiveTooLarge);
  auto directory = zip::read_directory(archive);
  if (!directory) return fail(kInvalidArchive);
  const auto& entries = directory->entries;
  if (entries.size() > kMaxArchiveEntries) return fail(kInvalidArchive);

  // Both required entries by their stored names. Nothing is decompressed:
  // the checks read the central directory and the local headers only.
  bool summary = false, readme = false;
  for (const auto& entry : entries) {
    if (entry.name == kSummaryEntry) summary = true;
    if (entry.name == kReadmeEntry) readme = true;
  }
  if (!summary || !readme) return fail(kInvalidArchive);

  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    // An entry that cannot be read: encrypted, compressed by a method other
    // than stored or deflated, or without a sound local header.
    if (!zip::decodable(entry) || !zip::entry_data(archive, *directory, entry)) return fail(kInvalidArchive);
    if (!stays_inside_root(entry.name)) return fail(kInvalidArchivePath);
    // Adding stops at the maximum instead of wrapping. With a total of 1 and a declared size of
    // 2^64 - 1, a plain sum would be 0 and pass the limit below.
    total = entry.uncompressed_size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + entry.uncompressed_size;
    // Tested inside the loop, so checking ends at the first entry that exceeds the limit.
    if (total > kMaxUncompressedBytes) return fail(kArchiveTooLarge);
  }
  return {};
}

std::expected<std::string, std::string> format_report(std::string_view report_json) {
  if (report_json.size() > kMaxInputBytes) return fail(kReportTooLarge);
  auto report = parse_report(report_json);
  if (!report || !is_version_one(*report)) return fail(kInvalidReport);
  try {
    // The strict handler throws on a string that is not valid UTF-8; the catch below turns that
    // into an ordinary error.
    return report->dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> save_bytes(const std::string& folder, std::string_view bytes,
                                                   std::string_view extension) {
  std::error_code ec;
  // An existing folder is no error here; ec is set only when the folder cannot be made.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  auto random = crypto::random_bytes(8);
  if (!random) return std::unexpected(random.error());
  std::uint64_t value = 0;
  // Packs the 8 random bytes into one number, first byte highest. %016llx then keeps leading
  // zeros, so the name always has 16 digits: 0x2a gives 000000000000002a. The buffer's 17th byte
  // is the terminator.
  for (unsigned char byte : *random) value = value << 8 | byte;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
  std::string path = common::join_path(folder, std::string(kFilePrefix) + hex + "." + std::string(extension));

  // O_EXCL makes the open fail if the name is already taken, so an existing file is never
  // overwritten and a symbolic link is not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  // Removes the incomplete file. The error number is passed in by value, because unlink may change
  // errno.
  auto discard = [&](int err) {
    ::unlink(path.c_str());
    return std::unexpected(os_error(err));
  };
  while (!bytes.empty()) {
    // write may take only part of the data; the loop drops what was written and goes on with the
    // rest. A signal before any byte was written just repeats the call.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return discard(err);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failed close can be the first report of a failed write.
  if (::close(fd) != 0 && errno != EINTR) return discard(errno);
  return path;
}

std::expected<std::string, std::string> save_history_diagnostics_zip(const std::string& downloads,
                                                                     std::string_view archive) {
  if (auto checked = check_archive(archive); !checked) return std::unexpected(checked.error());
  auto path = save_bytes(downloads, archive, "zip");
  if (!path) return path;
  // Only the answer is made valid UTF-8; the file keeps the exact path bytes, so for an unusual
  // folder name the two can differ.
  return lossy_utf8(*path);
}

std::expected<std::string, std::string> save_history_diagnostics(const std::string& downloads,
                                                                 std::string_view report_json) {
  auto text = format_report(report_json);
  if (!text) return std::unexpected(text.error());
  // The formatted text is saved, not the input, so spacing and key order can differ from what was
  // sent.
  auto path = save_bytes(downloads, *text, "json");
  if (!path) return path;
  return lossy_utf8(*path);
}

void register_history_diagnostics_commands(bridge::CommandTable& table) {
  using bridge::Mode;
  table.add("save_history_diagnostics", Mode::Sync, bridge::args(bridge::arg::String{"reportJson"}),
            [](const bridge::Context& ctx, std::string report_json) -> std::expected<std::string, std::string> {
              // The folder is looked up on every call, and a failure is returned before the input
              // is examined.
              auto downloads = downloads_of(ctx);
              if (!downloads) return downloads;
              return save_history_diagnostics(*downloads, report_json);
            });
  table.add("save_history_diagnostics_zip", Mode::Sync, bridge::args(bridge::arg::Bytes{"archiveBytes"}),
            [](const bridge::Context& ctx, std::string archive) -> std::expected<std::string, std::string> {
              auto downloads = downloads_of(ctx);
              if (!downloads) return downloads;
              return save_history_diagnostics_zip(*downloads, archive);
            });
}

}  // namespace tallowmere::history_diagnostics
