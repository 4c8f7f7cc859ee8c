/*
 * Calls the save functions directly and checks the text, name and mode of an accepted report, then
 * the error and the absence of files for refused ones. Accepted and refused nesting depths sit on
 * either side of the same limit. The last two tests make the file system itself fail, once through
 * a file in place of the folder and once through a size limit on the process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "diagnostics/history_diagnostics.hpp"
#include "diagnostics_fixture.hpp"

namespace tallowmere::history_diagnostics {
namespace {

class ReportTest : public testing::DownloadsTest {};

TEST_F(ReportTest, SavesAVersionOneReportPrettyPrintedWithSortedKeys) {
  auto path = save_history_diagnostics(
      downloads, R"({"version":1,"state":"READY","quality":{"UNKNOWN":0,"COMPLETE":3},"empty":{},"list":[],"note":"Zażółć"})");
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->ends_with(".json")) << *path;
  EXPECT_TRUE(std::filesystem::path(*path).filename().string().starts_with("tallowmere-history-diagnostics-"));
  // Keys are sorted at both levels, empty containers stay on one line, non-ASCII text is not
  // escaped and no newline ends the file.
  EXPECT_EQ(read(*path),
            "{\n"
            "  \"empty\": {},\n"
            "  \"list\": [],\n"
            "  \"note\": \"Zażółć\",\n"
            "  \"quality\": {\n"
            "    \"COMPLETE\": 3,\n"
            "    \"UNKNOWN\": 0\n"
            "  },\n"
            "  \"state\": \"READY\",\n"
            "  \"version\": 1\n"
            "}");
  EXPECT_EQ(mode_of(*path), 0600u);

  // The deepest report accepted: 64 levels of nesting.
  std::string deepest = R"({"version":1,"x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // The outer object counts as one level and the 63 arrays as the rest.
  EXPECT_TRUE(save_history_diagnostics(downloads, deepest));
}

TEST_F(ReportTest, RefusesReportsThatAreNotVersionOne) {
  using namespace std::string_literals;
  // The whole text is the report: a NUL byte does not end it.
  const std::string with_nul = R"({"version":1})"s + '\0' + "junk";
  // The version must be the integer 1, so even 1.0 is refused. The last text is given as 14
  // characters, 13 of JSON plus the NUL, because a length taken from the literal would stop before
  // it.
  for (std::string_view text : std::initializer_list<std::string_view>{R"({"version":2})", R"({"version":1.0})", R"({"version":"1"})", R"({"version":-1})",
                                R"({"state":"READY"})", R"([{"version":1}])", "1", R"({"version":1)", "",
                                std::string_view(with_nul), std::string_view("{\"version\":1}\0", 14)}) {
    auto r = save_history_diagnostics(downloads, text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), kInvalidReport) << text;
  }
  // Nesting deeper than a report ever is: pretty-printed, 5,000 levels would
  // already take 50 MB of indentation.
  auto nested = [](std::size_t levels) {
    // The object is one level, hence levels - 1 arrays; levels must be at least 1 or the
    // subtraction wraps.
    return R"({"version":1,"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  auto r = save_history_diagnostics(downloads, nested(65));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kInvalidReport);
  r = save_history_diagnostics(downloads, nested(5000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kInvalidReport);
  // The padding alone reaches kMaxInputBytes, so the JSON around it pushes the text over.
  std::string large = R"({"version":1,"pad":")" + std::string(kMaxInputBytes, 'x') + "\"}";
  r = save_history_diagnostics(downloads, large);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kReportTooLarge);
  EXPECT_TRUE(saved().empty());
}

TEST_F(ReportTest, FolderErrorsAreReported) {
  // The Downloads "folder" is a file.
  std::filesystem::create_directories(root / "home");
  std::ofstream(downloads) << "not a folder";
  auto r = save_bytes(downloads, "{}", "json");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST_F(ReportTest, AFailedWriteLeavesNoFileBehind) {
  // Files may grow to 10 bytes only: the write fails half way.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process can raise it again afterwards.
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = save_bytes(downloads, std::string(100, 'x'), "zip");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r);
  // On Linux 27 is EFBIG, which the write returns because SIGXFSZ is ignored; by default that
  // signal would end the process.
  EXPECT_NE(r.error().find("(os error 27)"), std::string::npos) << r.error();
  EXPECT_TRUE(saved().empty());
}

}  // namespace
}  // namespace tallowmere::history_diagnostics
