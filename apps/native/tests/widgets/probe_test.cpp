#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "probe_client.hpp"
#include "widget_bridge.h"
#include "widgets_fixture.hpp"

namespace tallowmere::widgets {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The probe works in the folders of its arguments only: the user's data home
// (here root/share) is never touched.
class WidgetsProbeTest : public testing::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    use_data_home(root / "share");
    container = root / "group";
  }
  void TearDown() override {
    EXPECT_FALSE(fs::exists(root / "share")) << "the user's data home was written";
    DataHomeTest::TearDown();
  }
  std::vector<std::string> arguments() const {
    return {"--data-dir", (root / "data").string(), "--app-group-dir", container.string()};
  }
  std::optional<std::uint64_t> reloads() const { return widget_bridge::reload_count(container.string()); }
  fs::path container;
};

const Json kOk = Json::parse(R"({"ok":true,"value":null})");

TEST_F(WidgetsProbeTest, WritesTheSnapshotFileByteForByte) {
  testing::Probe probe(arguments());
  // A snapshot as the page sends it, with keys whose UTF-8 order differs from
  // their UTF-16 order inside `labels`.
  const std::string request = R"({"cmd":"plugin:widgets|set_snapshot","args":{"snapshot":{
    "version":1,"workspaceName":"Dom – oszczędności","locale":"pl","generatedAt":"2026-12-16T10:00:00Z",
    "labels":{"😀":"b","ﬁ":"c","é":"a","shortTitle":"Do FIRE"},
    "fire":{"status":"ready","percent":42,"percentText":"42%","dateShort":"sty 2040","dateLong":"styczeń 2040",
            "remaining":"za 13 lat i 1 mies.","capitalText":null,"targetText":null},
    "periods":{"title":"Wyniki","rows":[{"tone":-1,"key":"today","label":"Dziś","valueText":null,"percentText":"−0,50%"}],
               "currency":"PLN","asOfDay":"2026-12-15"}}}})";
  const std::string expected =
      R"({"fire":{"capitalText":null,"dateLong":"styczeń 2040","dateShort":"sty 2040","percent":42,)"
      R"("percentText":"42%","remaining":"za 13 lat i 1 mies.","status":"ready","targetText":null},)"
      R"("generatedAt":"2026-12-16T10:00:00Z","labels":{"shortTitle":"Do FIRE","é":"a","ﬁ":"c","😀":"b"},)"
      R"("locale":"pl","periods":{"asOfDay":"2026-12-15","currency":"PLN","rows":[{"key":"today","label":"Dziś",)"
      R"("percentText":"−0,50%","tone":-1,"valueText":null}],"title":"Wyniki"},"version":1,)"
      R"("workspaceName":"Dom – oszczędności"})";
  std::string one_line = request;
  std::erase(one_line, '\n');
  EXPECT_EQ(probe.call_line(one_line), kOk);
  EXPECT_EQ(read(container / "widget-snapshot.json"), expected);
  EXPECT_EQ(mode_of(container / "widget-snapshot.json"), 0600u);
  EXPECT_EQ(mode_of(container), 0700u);
  EXPECT_EQ(reloads(), 1u);

  // The same value with its keys in another order gives the same bytes.
  Json again = Json::parse(expected);
  EXPECT_EQ(probe.call({{"cmd", "plugin:widgets|set_snapshot"}, {"args", {{"snapshot", again}}}}), kOk);
  EXPECT_EQ(read(container / "widget-snapshot.json"), expected);
  EXPECT_EQ(reloads(), 2u);
  EXPECT_EQ(probe.finish(), 0);
}

TEST_F(WidgetsProbeTest, SizeLimitAndClearing) {
  testing::Probe probe(arguments());
  auto set = [&](std::size_t pad) {
    return probe.call({{"cmd", "plugin:widgets|set_snapshot"},
                       {"args", {{"snapshot", {{"pad", std::string(pad, 'x')}}}}}});
  };
  // {"pad":"…"} is 10 bytes plus the padding: exactly 65,536 bytes is written.
  EXPECT_EQ(set(65526), kOk);
  auto written = read(container / "widget-snapshot.json");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 65536u);
  // One byte more is refused and the file stays as it was.
  EXPECT_EQ(set(65527), Json::parse(R"({"ok":false,"error":"Widget snapshot is too large."})"));
  EXPECT_EQ(read(container / "widget-snapshot.json"), written);
  EXPECT_EQ(reloads(), 1u);

  EXPECT_EQ(probe.call({{"cmd", "plugin:widgets|clear_snapshot"}}), kOk);
  EXPECT_FALSE(fs::exists(container / "widget-snapshot.json"));
  EXPECT_EQ(reloads(), 2u);
  // Clearing again: nothing to delete, and the widgets still reload.
  EXPECT_EQ(probe.call({{"cmd", "plugin:widgets|clear_snapshot"}}), kOk);
  EXPECT_EQ(reloads(), 3u);

  EXPECT_EQ(probe.finish(), 0);
}

TEST_F(WidgetsProbeTest, WithoutAGroupFolderArgumentTheDataFolderHoldsTheContainer) {
  testing::Probe probe({"--data-dir", (root / "data").string()});
  EXPECT_EQ(probe.call({{"cmd", "plugin:widgets|set_snapshot"}, {"args", {{"snapshot", {{"v", 1}}}}}}), kOk);
  EXPECT_EQ(read(root / "data" / "app-group" / "widget-snapshot.json"), R"({"v":1})");
  EXPECT_EQ(probe.finish(), 0);
}

}  // namespace
}  // namespace tallowmere::widgets
