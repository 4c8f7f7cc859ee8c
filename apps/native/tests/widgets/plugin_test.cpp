/*
 * Follows a widget snapshot from JSON value to file: encoding it, writing and clearing it through
 * the desktop functions, and sending both commands over the bridge. A fake platform supplies the
 * container path or an error status and counts reloads, so the counter tells a finished operation
 * from a failed one. Writes go to a fixed temporary file that is then moved onto the snapshot,
 * which is why concurrent ones have to take turns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <set>

#include "commands.hpp"
#include "widgets/plugin.hpp"
#include "widgets_fixture.hpp"

namespace tallowmere::widgets {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

// A container at a chosen path (or a chosen status) and a reload counter.
struct FakePlatform {
  std::string container;
  int32_t status = 0;
  // Shared, because every platform handed out counts into it; atomic, because the bridge's workers
  // may reload in parallel.
  std::shared_ptr<std::atomic<int>> reloads = std::make_shared<std::atomic<int>>(0);

  // Path and status are copied into the platform, so a later change to the fields does not reach
  // one already made. Tests that change them ask for a new platform afterwards.
  desktop::Platform platform() const {
    return desktop::Platform{
        [container = container, status = status](char* buffer, std::size_t capacity) -> int32_t {
          if (status != 0) return status;
          // The terminating zero needs room too: a path of 10 bytes wants a capacity of 11, and 10
          // gives status 2.
          if (capacity < container.size() + 1) return 2;
          std::memcpy(buffer, container.c_str(), container.size() + 1);
          return 0;
        },
        [reloads = reloads] { ++*reloads; }};
  }
};

class WidgetsPluginTest : public testing::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    // The folder is named but not created; the first write has to make it.
    fake.container = (root / "group").string();
  }
  // Worked out from the current container, so it follows a test that changes the path.
  fs::path snapshot() const { return fs::path(fake.container) / "widget-snapshot.json"; }
  fs::path temporary() const { return fs::path(fake.container) / "widget-snapshot.json.tmp"; }

  FakePlatform fake;
};

// An error becomes readable text, so a failed encoding shows up in the comparison instead of
// dereferencing an empty result.
std::string encoded(std::string_view json_text) {
  auto bytes = encode(Json::parse(json_text));
  return bytes ? *bytes : "error: " + bytes.error();
}

// Object keys are sorted while arrays keep their order. Z (5A) comes before a (61), and letters
// outside ASCII are written as they are, not escaped.
TEST(WidgetsEncodeTest, CompactWithKeysInUtf8ByteOrderAtEveryDepth) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      // é (C3 A9), ﬁ (EF AC 81), 😀 (F0 9F 98 80): UTF-16 order would put
      // 😀 (D83D DE00) before ﬁ (FB01).
      {R"({"😀":1,"ﬁ":2,"é":3,"Z":4,"a":5})", R"({"Z":4,"a":5,"é":3,"ﬁ":2,"😀":1})"},
      {R"({ "b": [ {"y": 1, "x": 2} ], "a": { "d": null, "c": true } })",
       R"({"a":{"c":true,"d":null},"b":[{"x":2,"y":1}]})"},
      {R"({"text":"Zażółć \"gęślą\" \u0001 / \\"})", R"({"text":"Zażółć \"gęślą\" \u0001 / \\"})"},
      {R"({"n":[0,-1,42,0.5,-2.25,100]})", R"({"n":[0,-1,42,0.5,-2.25,100]})"},
      {"null", "null"},
      {R"([ {}, [], [[ ]], {"b": {}, "a": [ null ]}, "x" ])", R"([{},[],[[]],{"a":[null],"b":{}},"x"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.in), c.out) << c.in;
}

TEST(WidgetsEncodeTest, DeepNestingDoesNotExhaustTheStack) {
  // 32,768 nested arrays are exactly 65,536 bytes; far deeper values are
  // refused by size instead of overflowing the stack.
  auto nested = [](std::size_t depth) {
    Json root = Json::array();
    Json* inner = &root;
    for (std::size_t i = 1; i < depth; ++i) {
      // The array is appended before its address is taken, and no array gets a second element, so
      // the pointer stays valid. The loop also spares the test a deep recursion of its own.
      inner->push_back(Json::array());
      inner = &inner->back();
    }
    return root;
  };
  auto exact = encode(nested(32768));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, std::string(32768, '[') + std::string(32768, ']'));
  EXPECT_EQ(encode(nested(200'000)), std::unexpected(std::string("Widget snapshot is too large.")));
}

TEST(WidgetsEncodeTest, AcceptsAtMost65536Bytes) {
  // {"pad":"…"} is 10 bytes plus the padding.
  Json exact{{"pad", std::string(kMaxSnapshotBytes - 10, 'x')}};
  auto bytes = encode(exact);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kMaxSnapshotBytes);
  // One more x makes 65,537 bytes, the first size refused.
  Json over{{"pad", std::string(kMaxSnapshotBytes - 9, 'x')}};
  EXPECT_EQ(encode(over), std::unexpected(std::string("Widget snapshot is too large.")));
  // Bytes, not characters: 32,764 two-byte letters are 65,538 bytes.
  EXPECT_FALSE(encode(Json{{"pad", [] {
                            std::string s;
                            for (int i = 0; i < 32764; ++i) s += "ż";
                            return s;
                          }()}}));
}

TEST_F(WidgetsPluginTest, ContainerLookupFailuresArePassedOn) {
  const std::pair<int32_t, std::string> statuses[] = {
      {1, "The macOS widget App Group is unavailable (error 1)."},
      {2, "The macOS widget App Group is unavailable (error 2)."},
  };
  for (const auto& [status, text] : statuses) {
    fake.status = status;
    // All three operations depend on the container lookup and pass on the same text.
    EXPECT_EQ(desktop::snapshot_path(fake.platform()), std::unexpected(text));
    EXPECT_EQ(desktop::write(fake.platform(), "{}"), std::unexpected(text));
    EXPECT_EQ(desktop::clear(fake.platform()), std::unexpected(text));
  }
  fake.status = 0;
  // The byte FF cannot occur in UTF-8. The status has to be 0 again, or the lookup would fail
  // before the path is examined.
  fake.container = (root / "group\xff").string();
  EXPECT_EQ(desktop::write(fake.platform(), "{}"),
            std::unexpected(std::string("The macOS widget container path is not valid UTF-8.")));
  EXPECT_EQ(*fake.reloads, 0);
}

TEST_F(WidgetsPluginTest, WriteCreatesThePrivateContainerAndReplacesTheFile) {
  ASSERT_FALSE(fs::exists(fake.container));
  ASSERT_TRUE(desktop::write(fake.platform(), R"({"a":1})"));
  EXPECT_EQ(mode_of(fake.container), 0700u);
  EXPECT_EQ(mode_of(snapshot()), 0600u);
  EXPECT_EQ(read(snapshot()), R"({"a":1})");
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_EQ(*fake.reloads, 1);

  ASSERT_TRUE(desktop::write(fake.platform(), R"({"a":2})"));
  EXPECT_EQ(read(snapshot()), R"({"a":2})");
  EXPECT_EQ(*fake.reloads, 2);
}

TEST_F(WidgetsPluginTest, AFailedWriteKeepsTheOldSnapshotAndDoesNotReload) {
  ASSERT_TRUE(desktop::write(fake.platform(), "old"));
  // The temporary file cannot be opened.
  fs::create_directory(temporary());
  auto failed = desktop::write(fake.platform(), "new");
  ASSERT_FALSE(failed);
  // Error 21 is what opening a directory for writing gives.
  EXPECT_NE(failed.error().find("(os error 21)"), std::string::npos) << failed.error();
  EXPECT_EQ(read(snapshot()), "old");
  EXPECT_EQ(*fake.reloads, 1);
  fs::remove(temporary());

  // The move fails: the temporary file stays beside the target, and the next
  // write truncates and reuses it.
  fs::remove(snapshot());
  // A file cannot be moved onto a directory, so the write gets as far as the temporary file and
  // stops there.
  fs::create_directories(snapshot() / "in-the-way");
  failed = desktop::write(fake.platform(), "a longer snapshot");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
  EXPECT_EQ(read(temporary()), "a longer snapshot");
  EXPECT_EQ(*fake.reloads, 1);
  fs::remove_all(snapshot());
  ASSERT_TRUE(desktop::write(fake.platform(), "short"));
  // Without truncation the 17 bytes left from the failed write would show through as "shortger
  // snapshot".
  EXPECT_EQ(read(snapshot()), "short");
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_EQ(*fake.reloads, 2);
}

TEST_F(WidgetsPluginTest, ClearDeletesTheFileAndReloads) {
  // No file yet: already clear, and the widgets still reload.
  EXPECT_TRUE(desktop::clear(fake.platform()));
  EXPECT_EQ(*fake.reloads, 1);
  ASSERT_TRUE(desktop::write(fake.platform(), "{}"));
  EXPECT_TRUE(desktop::clear(fake.platform()));
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_EQ(*fake.reloads, 3);

  // A file that cannot be deleted: reported, no reload.
  fs::create_directories(snapshot() / "in-the-way");
  // The directory in the file's place is not empty, so deleting it fails.
  auto failed = desktop::clear(fake.platform());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
  EXPECT_EQ(*fake.reloads, 3);
}

TEST_F(WidgetsPluginTest, ClearReportsMetadataErrorsOtherThanAMissingFile) {
  // The container path runs through a regular file: the snapshot's metadata
  // cannot be read, but not because the file is missing.
  std::ofstream(root / "plain-file") << "x";
  fake.container = (root / "plain-file").string();
  auto failed = desktop::clear(fake.platform());
  ASSERT_FALSE(failed);
  // Looking up a name below a regular file gives error 20, where a missing file would give 2 and
  // count as already clear.
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
  EXPECT_EQ(*fake.reloads, 0);
}

// The snapshot does not go to these folders but to the fake platform's container; emitted events
// are dropped.
class FakeApp final : public bridge::AppHandle {
 public:
  std::string data_dir() const override { return "/nonexistent/data"; }
  std::string downloads_dir() const override { return "/nonexistent/downloads"; }
  std::string app_group_dir() const override { return "/nonexistent/group"; }
  void emit(const std::string&, const Json&) override {}
};

TEST_F(WidgetsPluginTest, CommandsRunThroughTheBridgeAndConcurrentWritesAreSerialised) {
  auto authority = bridge::Authority::resolve(app::plugin_manifests(), app::capabilities());
  ASSERT_TRUE(authority) << authority.error();
  bridge::Bridge::Options options;
  // Several workers are needed for the writes further down to overlap.
  options.runtime.worker_threads = 8;
  bridge::Bridge bridge(std::make_shared<FakeApp>(), std::make_shared<bridge::StateRegistry>(), {},
                        {make_plugin(fake.platform())}, std::move(*authority), options);

  auto call_text = [&](std::string command, std::string body) {
    // The callback may run after this lambda has returned, so it shares ownership of the promise.
    auto answer = std::make_shared<std::promise<bridge::Response>>();
    auto future = answer->get_future();
    bridge::Request request;
    request.command = "plugin:widgets|" + command;
    request.body = std::move(body);
    // False is taken to mean that the callback will not run; without an answer here the future
    // would never become ready.
    if (!bridge.dispatch(std::move(request), [answer](bridge::Response r) { answer->set_value(std::move(r)); }))
      answer->set_value(bridge::Response::error("not handled"));
    return future;
  };
  auto call = [&](std::string command, const Json& args) { return call_text(std::move(command), args.dump()); };

  // Only the two names are handled, compared exactly.
  auto plugin = make_plugin(fake.platform());
  for (std::string_view name : {"set_snapshot", "clear_snapshot"}) EXPECT_TRUE(plugin.handler(name)) << name;
  for (std::string_view name : {"reload", "Set_snapshot", "set_snapshot ", ""}) EXPECT_FALSE(plugin.handler(name)) << name;
  EXPECT_EQ(call("set_snapshot", Json::object()).get().body,
            "command set_snapshot missing required key snapshot");
  // A snapshot nested far deeper than any page sends is refused, not a crash.
  for (std::size_t depth : {200'000, 1'000'000}) {
    // Sent as text, because call would first need a Json value of that depth. The refusal arrives
    // as an ordinary response.
    auto response = call_text("set_snapshot", R"({"snapshot":)" + std::string(depth, '[') + std::string(depth, ']') + "}").get();
    EXPECT_EQ(response.body, "invalid args `snapshot` for command `set_snapshot`: the arguments nest deeper than 1000 levels");
  }
  EXPECT_FALSE(fs::exists(snapshot()));

  // Many large snapshots at once: each must land whole, and none may fail
  // because another write moved the shared temporary file away.
  constexpr int kWrites = 64;
  std::set<std::string> written;
  std::vector<std::future<bridge::Response>> answers;
  for (int i = 0; i < kWrites; ++i) {
    // The largest of these encodes to 60,017 bytes, below the limit. The letter repeats after 26
    // writes, so i keeps the values distinct.
    Json value{{"i", i}, {"pad", std::string(60000, static_cast<char>('a' + i % 26))}};
    written.insert(*encode(value));
    // The answer is not awaited here, so many writes can be under way at once.
    answers.push_back(call("set_snapshot", Json{{"snapshot", value}}));
  }
  for (auto& answer : answers) {
    auto response = answer.get();
    EXPECT_TRUE(response.ok()) << response.body;
  }
  auto content = read(snapshot());
  ASSERT_TRUE(content);
  // Any write may come last, so the file is compared with the whole set; a mixture of two would
  // match none.
  EXPECT_TRUE(written.contains(*content)) << "the file holds one complete snapshot";
  EXPECT_FALSE(fs::exists(temporary()));
  // One reload for each accepted write; the refused calls above added none.
  EXPECT_EQ(*fake.reloads, kWrites);

  auto cleared = call("clear_snapshot", Json::object()).get();
  EXPECT_EQ(cleared.body, "null");
  EXPECT_FALSE(fs::exists(snapshot()));
}

}  // namespace
}  // namespace tallowmere::widgets
