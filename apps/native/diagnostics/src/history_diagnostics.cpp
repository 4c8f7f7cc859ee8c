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

std::string os_error(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

// Version 1 of the report: an object whose `version` is the integer 1
// (not 1.0, not "1").
bool is_version_one(const Json& report) {
  if (!report.is_object()) return false;
  auto version = report.find("version");
  return version != report.end() && version->is_number_unsigned() && version->get<std::uint64_t>() == 1;
}

// Reports are a few levels deep. Pretty-printing indents every line by its
// depth, so a deeply nested text would grow quadratically (a 100 kB text to
// gigabytes) and the printer's recursion would overflow the stack.
constexpr int kMaxReportNesting = 64;

struct TooDeep {};

std::optional<Json> parse_report(std::string_view text) {
  Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxReportNesting)
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, limit);
  } catch (const Json::exception&) {
  } catch (const TooDeep&) {
  }
  return std::nullopt;
}

// The same question for the summary inside an archive, answered while reading
// the text: nothing of it is kept, whatever its size or depth. As in a full
// parse, the last `version` member of the top-level object counts.
class VersionOneReader final : public nlohmann::json_sax<Json> {
 public:
  bool version_one() const { return top_level_object_ && version_one_; }

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value == 1); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool string(string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    version_next_ = depth_ == 1 && name == "version";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar(bool is_one) {
    if (version_next_) version_one_ = is_one;
    version_next_ = false;
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) top_level_object_ = object;
    scalar(false);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_level_object_ = false;
  bool version_next_ = false;
  bool version_one_ = false;
};

bool summary_is_version_one(std::string_view text) {
  VersionOneReader reader;
  try {
    return Json::sax_parse(text, &reader) && reader.version_one();
  } catch (const Json::exception&) {
    return false;
  }
}

// The path as the page receives it: bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(const std::string& text) {
  return Json::parse(common::dump_json_lossy(Json(text))).get<std::string>();
}

std::expected<std::string, std::string> downloads_of(const bridge::Context& ctx) {
  std::string folder = ctx.app.downloads_dir();
  if (folder.empty()) return fail("The Downloads folder could not be determined.");
  return folder;
}

}  // namespace

bool stays_inside_root(std::string_view name) {
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  if (name.starts_with('/')) return false;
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

std::expected<void, std::string> check_archive(std::string_view archive) {
  if (archive.size() > kMaxInputBytes) return fail(kArchiveTooLarge);
  auto directory = zip::read_directory(archive);
  if (!directory) return fail(kInvalidArchive);
  const auto& entries = directory->entries;
  if (entries.size() > kMaxArchiveEntries) return fail(kInvalidArchive);

  // Both required entries; "summary.json" exactly once, since a second one
  // would leave open which report the archive holds.
  const zip::Entry* summary = nullptr;
  std::size_t summaries = 0;
  bool readme = false;
  for (const auto& entry : entries) {
    if (entry.name == kSummaryEntry) {
      summary = &entry;
      ++summaries;
    }
    if (entry.name == kReadmeEntry) readme = true;
  }
  if (summaries != 1 || !readme) return fail(kInvalidArchive);

  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    if (!zip::entry_data(archive, *directory, entry)) return fail(kInvalidArchive);
    if (!stays_inside_root(entry.name)) return fail(kInvalidArchivePath);
    total = entry.uncompressed_size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + entry.uncompressed_size;
    if (total > kMaxUncompressedBytes) return fail(kArchiveTooLarge);
  }

  // The archive's report must be version 1, as for a plain report.
  auto content = zip::read_entry(archive, *directory, *summary);
  if (!content) return fail(kInvalidArchive);
  if (!summary_is_version_one(*content)) return fail(kInvalidReport);
  return {};
}

std::expected<std::string, std::string> format_report(std::string_view report_json) {
  if (report_json.size() > kMaxInputBytes) return fail(kReportTooLarge);
  auto report = parse_report(report_json);
  if (!report || !is_version_one(*report)) return fail(kInvalidReport);
  try {
    return report->dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> save_bytes(const std::string& folder, std::string_view bytes,
                                                   std::string_view extension) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  auto random = crypto::random_bytes(8);
  if (!random) return std::unexpected(random.error());
  std::uint64_t value = 0;
  for (unsigned char byte : *random) value = value << 8 | byte;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
  std::string path = common::join_path(folder, std::string(kFilePrefix) + hex + "." + std::string(extension));

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto discard = [&](int err) {
    ::unlink(path.c_str());
    return std::unexpected(os_error(err));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  return lossy_utf8(*path);
}

std::expected<std::string, std::string> save_history_diagnostics(const std::string& downloads,
                                                                 std::string_view report_json) {
  auto text = format_report(report_json);
  if (!text) return std::unexpected(text.error());
  auto path = save_bytes(downloads, *text, "json");
  if (!path) return path;
  return lossy_utf8(*path);
}

void register_history_diagnostics_commands(bridge::CommandTable& table) {
  using bridge::Mode;
  table.add("save_history_diagnostics", Mode::Sync, bridge::args(bridge::arg::String{"reportJson"}),
            [](const bridge::Context& ctx, std::string report_json) -> std::expected<std::string, std::string> {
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
