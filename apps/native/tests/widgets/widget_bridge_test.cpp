#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.hpp"
#include "widget_bridge.h"
#include "widgets_fixture.hpp"

namespace tallowmere::widget_bridge {
namespace {

class WidgetBridgeTest : public testing::DataHomeTest {};

TEST_F(WidgetBridgeTest, ContainerPathBufferCases) {
  // A data home with non-ASCII characters: the capacity counts bytes.
  use_data_home(root / "dane-żółw");
  const std::string expected = (root / "dane-żółw" / std::string(common::kAppGroupIdentifier)).string();
  ASSERT_GT(expected.size(), std::string_view("dane-żółw").size());

  std::vector<char> buffer(expected.size() + 8, 'x');
  // Enough room: the bytes and one zero byte.
  EXPECT_EQ(tallowmere_widget_container_path(buffer.data(), expected.size() + 1), 0);
  EXPECT_EQ(std::string(buffer.data()), expected);
  EXPECT_EQ(buffer[expected.size() + 1], 'x') << "nothing written past the zero byte";
  EXPECT_EQ(mode_of(expected), 0700u) << "the container is created private";

  // One byte short: nothing is written.
  std::vector<char> short_buffer(expected.size() + 8, 'x');
  EXPECT_EQ(tallowmere_widget_container_path(short_buffer.data(), expected.size()), 2);
  EXPECT_EQ(std::string(short_buffer.begin(), short_buffer.end()), std::string(short_buffer.size(), 'x'));

  // A null buffer, whatever its capacity.
  EXPECT_EQ(tallowmere_widget_container_path(nullptr, 1 << 20), 2);
}

TEST_F(WidgetBridgeTest, NoContainerWhenItCannotBeMade) {
  std::ofstream(root / "file") << "not a folder";
  use_data_home(root / "file");
  char buffer[4096];
  EXPECT_EQ(tallowmere_widget_container_path(buffer, sizeof buffer), 1);
  tallowmere_reload_widgets();  // nothing to record, and no failure either
}

TEST_F(WidgetBridgeTest, ReloadsAreCountedInTheContainer) {
  use_data_home(root / "data");
  auto container = container_directory();
  ASSERT_TRUE(container);
  EXPECT_EQ(reload_count(*container), 0u);
  tallowmere_reload_widgets();
  tallowmere_reload_widgets();
  EXPECT_EQ(reload_count(*container), 2u);
  EXPECT_EQ(mode_of(common::join_path(*container, kReloadFileName)), 0600u);

  // Reloads from several threads at once are all counted.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) tallowmere_reload_widgets();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(reload_count(*container), 202u);

  // A damaged count starts again instead of stopping the reloads.
  std::ofstream(common::join_path(*container, kReloadFileName), std::ios::trunc) << "garbage";
  EXPECT_EQ(reload_count(*container), std::nullopt);
  auto next = record_reload(*container);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, 1u);
}

}  // namespace
}  // namespace tallowmere::widget_bridge
