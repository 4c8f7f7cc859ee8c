/*
 * Sends the two save commands to a probe as JSON and checks both the answers and the files that
 * appear in the folder passed as --downloads-dir. The first test keeps one probe running through
 * accepted and refused calls, so its closing file count covers the whole session. The second gives
 * a folder name that JSON text cannot carry unchanged.
 */
#include <gtest/gtest.h>

#include "diagnostics/history_diagnostics.hpp"
#include "diagnostics_fixture.hpp"
#include "probe_client.hpp"

namespace tallowmere::history_diagnostics {
namespace {

using Json = nlohmann::json;

class DiagnosticsProbeTest : public testing::DownloadsTest {};

Json byte_array(const std::string& bytes) {
  Json out = Json::array();
  // The unsigned type keeps bytes from 0x80 up positive: 0xFF is sent as 255, where a signed char
  // would give -1.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

TEST_F(DiagnosticsProbeTest, SavesIntoTheDownloadsFolderAndAnswersThePath) {
  testing::Probe probe({"--data-dir", (root / "data").string(), "--downloads-dir", downloads});
  std::string bytes = archive();
  Json zip = probe.call({{"cmd", "save_history_diagnostics_zip"}, {"args", {{"archiveBytes", byte_array(bytes)}}}});
  ASSERT_EQ(zip["ok"], true) << zip;
  std::string zip_path = zip["value"];
  EXPECT_TRUE(zip_path.starts_with(downloads + "/tallowmere-history-diagnostics-")) << zip_path;
  EXPECT_EQ(read(zip_path), bytes);

  Json report = probe.call({{"cmd", "save_history_diagnostics"}, {"args", {{"reportJson", R"({"version":1,"b":[1]})"}}}});
  ASSERT_EQ(report["ok"], true) << report;
  EXPECT_EQ(read(report["value"].get<std::string>()), "{\n  \"b\": [\n    1\n  ],\n  \"version\": 1\n}");

  // Refusals reach the page as the command's error text.
  Json bad = probe.call({{"cmd", "save_history_diagnostics_zip"},
                         {"args", {{"archiveBytes", byte_array(archive({{"a/../../b", ""}}))}}}});
  EXPECT_EQ(bad, Json({{"ok", false}, {"error", "Invalid diagnostic archive path."}}));
  bad = probe.call({{"cmd", "save_history_diagnostics"}, {"args", {{"reportJson", R"({"version":"1"})"}}}});
  EXPECT_EQ(bad, Json({{"ok", false}, {"error", "Invalid diagnostic report."}}));

  // A number above 255 is refused before the handler runs.
  Json array = byte_array(bytes);
  // The other elements still form the archive accepted above, so this one value causes the
  // refusal.
  array[3] = 256;
  bad = probe.call({{"cmd", "save_history_diagnostics_zip"}, {"args", {{"archiveBytes", array}}}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_NE(bad["error"].get<std::string>().find("archiveBytes"), std::string::npos) << bad;
  EXPECT_EQ(probe.finish(), 0);
  // Only the two accepted saves left files; the three refused calls added none.
  EXPECT_EQ(saved().size(), 2u);
}

TEST_F(DiagnosticsProbeTest, APathThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  std::string folder = (root / "Pobrane\xff").string();
  testing::Probe probe({"--data-dir", (root / "data").string(), "--downloads-dir", folder});
  Json answer = probe.call({{"cmd", "save_history_diagnostics"}, {"args", {{"reportJson", R"({"version":1})"}}}});
  ASSERT_EQ(answer["ok"], true) << answer;
  std::string path = answer["value"];
  // The byte 0xFF cannot occur in UTF-8, so the answer shows U+FFFD, encoded as EF BF BD.
  EXPECT_TRUE(path.starts_with((root / "Pobrane\xEF\xBF\xBD/").string())) << path;
  // Counting in the folder with the original byte shows that only the answer was altered, not the
  // place of saving.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace tallowmere::history_diagnostics
