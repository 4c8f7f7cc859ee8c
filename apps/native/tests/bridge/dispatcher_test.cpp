/*
 * Drives a command table, a capability check and a runtime through their public calls and compares
 * the answers, down to the exact error texts. The fixture registers small handlers in the three
 * modes, adds the network status plugin, and hands everything to a Bridge. A test then sends a
 * command name with a JSON body through call(), which waits for the responder, and value() or
 * error() checks the kind of answer and unpacks it. The handlers share the fixture's counters,
 * promises and state registry with the test body, so a test can hold a handler, release it, or
 * prove that it never ran. The last four tests use CommandTable and Authority directly, without a
 * Bridge.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "network_status/plugin.hpp"

namespace tallowmere::bridge {
namespace {

using namespace std::chrono_literals;

// Stands in for the application. The folders do not exist, so a handler that tried to use them
// would find nothing there, and emitted events are dropped.
class FakeApp final : public AppHandle {
 public:
  std::string data_dir() const override { return "/nonexistent/data"; }
  std::string downloads_dir() const override { return "/nonexistent/downloads"; }
  std::string app_group_dir() const override { return "/nonexistent/group"; }
  void emit(const std::string&, const Json&) override {}
};

// The state type injected into the `stateful` handler. It starts at 41, so the first increment
// answers 42 and a second one on the same object answers 43.
struct Counter {
  int value = 41;
};

// What call() observed. When handled is false, or no answer came in time, response keeps its
// default value and says nothing about the command.
struct Answer {
  bool handled = false;
  bool answered_on_caller = false;  // the responder ran on the dispatching thread
  Response response;
};

// Builds a new bridge, registry and set of promises for each test, which matters because a promise
// can be fulfilled only once and the run counter must start at zero.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandTable table;
    // Answers with a two-element array of the decoded arguments, so a test sees both their values
    // and their order. The counter shows whether decoding let the call through.
    table.add("set_port", Mode::Sync, args(arg::String{"userId"}, arg::Port{"port"}),
              [this](const Context&, std::string user, std::uint16_t port) {
                ++runs;
                return std::expected<Json, std::string>(Json{user, port});
              });
    // An absent `c` is answered as the text "none", which keeps it distinguishable from an empty
    // string that was really sent.
    table.add("three", Mode::Sync, args(arg::String{"a"}, arg::Boolean{"b"}, arg::OptionalString{"c"}),
              [this](const Context&, std::string a, bool b, std::optional<std::string> c) {
                ++runs;
                return std::expected<Json, std::string>(Json{a, b, c ? Json(*c) : Json("none")});
              });
    // Answers with the length of the string, so a zero byte has to be counted like any other:
    // [0,1,255] gives 3.
    table.add("save_bytes", Mode::Sync, args(arg::Bytes{"archiveBytes"}), [this](const Context&, std::string bytes) {
      ++runs;
      return std::expected<std::size_t, std::string>(bytes.size());
    });
    // Flattens each event to [tool, ok, code], with null where the code is absent, so that the
    // object and array spellings of an event can be compared in one form.
    table.add("respond", Mode::Sync, args(arg::ToolEvents{"toolEvents"}),
              [this](const Context&, std::vector<ToolEvent> events) {
                ++runs;
                Json out = Json::array();
                for (auto& e : events) out.push_back(Json{e.tool, e.ok, e.code ? Json(*e.code) : Json()});
                return std::expected<Json, std::string>(out);
              });
    table.add("echo_value", Mode::Sync, args(arg::Value{"value"}),
              [](const Context&, Json value) { return Response::json(value); });
    // Increments the managed object itself, not a copy, so the value carries over from one call to
    // the next.
    table.add<Counter>("stateful", Mode::Sync, [](const Context&, Counter& counter) {
      return std::expected<int, std::string>(++counter.value);
    });
    table.add("fails", Mode::Sync, [](const Context&) { return std::expected<void, std::string>(std::unexpected("NOPE")); });
    // The return type is written out because a body that only throws would otherwise be deduced as
    // returning void.
    table.add("throws", Mode::Sync, [](const Context&) -> Response { throw std::runtime_error("broken handler"); });
    // Waits until the test fulfils `gate`. A future can be taken from a promise only once, so this
    // handler may run at most once per test.
    table.add("async_wait", Mode::Async, [this](const Context&) {
      gate.get_future().wait();
      return Response::json(std::this_thread::get_id() != main_thread);
    });
    // True only when the handler runs on a thread the runtime counts as its own and that is not
    // the test's thread.
    table.add("blocking", Mode::Blocking, [this](const Context& ctx) {
      return Response::json(ctx.runtime.on_runtime_thread() && std::this_thread::get_id() != main_thread);
    });
    // Reports its arrival in `parked` before it waits, so a test can tell that a worker is really
    // occupied and not merely that the task was queued. The shared future lets several of these
    // handlers wait for one release.
    table.add("park_worker", Mode::Async, [this](const Context&) {
      parked.fetch_add(1);
      release_workers.wait();
      return Response::nothing();
    });

    // Only the window labelled `main` is granted the plugin's default permission set. Other labels
    // therefore serve as windows without rights.
    auto authority = Authority::resolve(
        {network_status::manifest()},
        {Capability{"default", "", {"main"}, {"network-status:default"}}});
    // A fatal failure here leaves `bridge` null, but GoogleTest does not run a test body after a
    // fatal failure in SetUp. It also guards the dereference of `authority` below.
    ASSERT_TRUE(authority) << authority.error();
    std::vector<Plugin> plugins;
    plugins.push_back(network_status::make_plugin());
    // The registry is shared with the bridge, so state that a test registers later is still seen
    // by handlers. The table, plugins and authority are moved in and cannot be changed through
    // these locals afterwards.
    bridge = std::make_unique<Bridge>(std::make_shared<FakeApp>(), states, std::move(table), std::move(plugins),
                                      std::move(*authority), Bridge::Options{{2, 2}});
  }

  // Defaults to an empty argument object and to the window that holds the capability, so a test
  // names only what it varies.
  Answer call(const std::string& command, const std::string& body = "{}", std::string window = "main") {
    Request request;
    request.command = command;
    request.body = body;
    request.window_label = std::move(window);
    return call(std::move(request));
  }

  // Dispatches one request and waits for its answer. Handlers that wait for something the test
  // does later must not go through here, because this call would block before the test could
  // release them.
  Answer call(Request request) {
    // The responder shares ownership of the promise and the flag, since it may run on another
    // thread after this function has given up waiting and returned.
    auto promise = std::make_shared<std::promise<Response>>();
    auto future = promise->get_future();
    auto caller = std::this_thread::get_id();
    auto on_caller = std::make_shared<std::atomic<bool>>(false);
    Answer answer;
    answer.handled = bridge->dispatch(std::move(request), [promise, caller, on_caller](Response r) {
      // Stored before the promise is fulfilled, so that once the future is ready the flag below
      // holds its final value.
      on_caller->store(std::this_thread::get_id() == caller);
      promise->set_value(std::move(r));
    });
    if (!answer.handled) {
      // A wait of zero only polls. The answer must not already be there when dispatch reports that
      // the command is not its own.
      EXPECT_NE(future.wait_for(0s), std::future_status::ready) << "an unhandled request is never answered";
      return answer;
    }
    // Bounds the wait so that a lost answer fails the test instead of hanging the whole run.
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer for " << request.command;
      return answer;
    }
    answer.response = future.get();
    answer.answered_on_caller = on_caller->load();
    return answer;
  }

  // Parses the body of a successful answer. The checks are EXPECT because ASSERT needs a function
  // returning void, so parsing is attempted even after a failed check, and an error text that is
  // not JSON throws there.
  Json value(const Answer& a) {
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.response.kind, Response::Kind::Json) << a.response.body;
    return Json::parse(a.response.body);
  }

  // Returns the body as it stands, since error answers carry plain text and not JSON.
  std::string error(const Answer& a) {
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.response.kind, Response::Kind::Error) << a.response.body;
    return a.response.body;
  }

  // Taken while the fixture is constructed, which happens on the thread that later runs the test
  // body.
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> runs{0};
  std::promise<void> gate;
  std::atomic<int> parked{0};
  std::promise<void> release_;
  // Initialised from `release_`, so it must stay declared after it.
  std::shared_future<void> release_workers = release_.get_future().share();
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  // Declared last and therefore destroyed first: the handlers it owns capture this fixture and use
  // the members above.
  std::unique_ptr<Bridge> bridge;
};

// Only the first, exact name reaches the handler. Names that differ by case, a space or a hyphen
// are reported as unhandled rather than answered with an error, so the counter stays at 1.
TEST_F(DispatcherTest, NamesMatchExactlyAndCaseSensitively) {
  EXPECT_EQ(value(call("set_port", R"({"userId":"u","port":1})")), Json({"u", 1}));
  for (const char* name : {"nope", "Set_port", "SET_PORT", "set_port ", " set_port", "set-port", ""}) {
    Answer a = call(name, R"({"userId":"u","port":1})");
    EXPECT_FALSE(a.handled) << name;
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(command_not_found_text("private_vault_descriptor"), "Command private_vault_descriptor not found");
}

// Arguments are checked in the order a, b, c of the table, not in the order of the body, and the
// first problem is the one reported. With {"a":"x","b":"yes","c":5} both b and c are wrong, and
// the error names b. A body that is unusable as a whole is blamed on the first key, a.
TEST_F(DispatcherTest, FirstMissingOrMalformedKeyInTableOrderDecides) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "command three missing required key a"},
      {R"({"b":1,"c":2})", "command three missing required key a"},
      {R"({"a":1})", "invalid args `a` for command `three`: expected a string, found the integer 1"},
      {R"({"a":null,"b":true})", "invalid args `a` for command `three`: expected a string, found null"},
      {R"({"a":"x"})", "command three missing required key b"},
      {R"({"a":"x","b":"yes","c":5})", "invalid args `b` for command `three`: expected a boolean, found a string"},
      {R"({"a":"x","b":true,"c":5})",
       "invalid args `c` for command `three`: expected a string or null, found the integer 5"},
      {R"([1,2])", "invalid args `a` for command `three`: expected a JSON object of arguments, found an array"},
      {R"({"a":)", "invalid args `a` for command `three`: the arguments are not valid JSON"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(call("three", c.body)), c.error) << c.body;
  EXPECT_EQ(runs, 0) << "the handler never runs after an argument error";

  // The text is valid JSON with good arguments, yet it is refused: the raw_body flag decides, not
  // the content.
  Request raw;
  raw.command = "three";
  raw.raw_body = true;
  raw.body = R"({"a":"x","b":true})";
  EXPECT_EQ(error(call(std::move(raw))),
            "invalid args `a` for command `three`: expected a JSON object of arguments, found raw bytes");
}

// Absent and null both reach the handler as no value, while an empty string stays a value of its
// own and is not turned into "none".
TEST_F(DispatcherTest, OptionalStringAbsentAndNullAreAlike) {
  Json absent = value(call("three", R"({"a":"x","b":false})"));
  Json null = value(call("three", R"({"a":"x","b":false,"c":null})"));
  EXPECT_EQ(absent, Json({"x", false, "none"}));
  EXPECT_EQ(null, absent);
  EXPECT_EQ(value(call("three", R"({"a":"x","b":false,"c":"id"})")), Json({"x", false, "id"}));
  EXPECT_EQ(value(call("three", R"({"a":"x","b":false,"c":""})")), Json({"x", false, ""}));
}

// Both ends of the range, 0 and 65535, are accepted. 65536 is one past it, and 4294967296 would
// become 0 if it were cut to sixteen bits. 80.0 is refused although it equals a whole number,
// because only integer notation counts.
TEST_F(DispatcherTest, PortNumbersFitSixteenBits) {
  EXPECT_EQ(value(call("set_port", R"({"userId":"u","port":0})")), Json({"u", 0}));
  EXPECT_EQ(value(call("set_port", R"({"userId":"u","port":65535})")), Json({"u", 65535}));
  int before = runs;
  for (const char* port : {"65536", "-1", "4294967296", "80.0", "80.5", "\"80\"", "true", "null"}) {
    std::string text = error(call("set_port", std::string(R"({"userId":"u","port":)") + port + "}"));
    EXPECT_TRUE(text.starts_with("invalid args `port` for command `set_port`: ")) << port << ": " << text;
  }
  EXPECT_EQ(runs, before);
}

// An empty array is a valid value of length 0. Items are counted from zero, so the 256 in
// [80,75,256] is reported as item 2, and one bad item refuses the whole argument.
TEST_F(DispatcherTest, ByteArraysHoldOnlyBytes) {
  EXPECT_EQ(value(call("save_bytes", R"({"archiveBytes":[0,1,255]})")), 3);
  EXPECT_EQ(value(call("save_bytes", R"({"archiveBytes":[]})")), 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(error(call("save_bytes", R"({"archiveBytes":[80,75,256]})")),
            "invalid args `archiveBytes` for command `save_bytes`: item 2: expected a byte from 0 to 255, found the "
            "integer 256");
  for (const char* bytes : {"[-1]", "[1.5]", "[\"1\"]", "[null]", "\"UEs=\"", "{}"})
    EXPECT_TRUE(error(call("save_bytes", std::string(R"({"archiveBytes":)") + bytes + "}"))
                    .starts_with("invalid args `archiveBytes` for command `save_bytes`: "))
        << bytes;
  EXPECT_EQ(runs, 2) << "refused before the handler runs";
}

// An object may leave out `code`, set it to null or carry unknown keys, and those keys are
// ignored. The array form must have exactly three elements, so ["a",true] is refused even though
// the code is optional. Errors name the item, counted from zero, and then the field.
TEST_F(DispatcherTest, ToolEventsDecodeWithOptionalCode) {
  EXPECT_EQ(value(call("respond", R"({"toolEvents":[{"tool":"a","ok":true},{"tool":"b","ok":false,"code":null},)"
                                  R"({"tool":"c","ok":false,"code":"DENIED","extra":1}]})")),
            Json::parse(R"([["a",true,null],["b",false,null],["c",false,"DENIED"]])"));
  EXPECT_EQ(value(call("respond", R"({"toolEvents":[["a",true,null],["b",false,"DENIED"]]})")),
            Json::parse(R"([["a",true,null],["b",false,"DENIED"]])"))
      << "an event may also be an array of its three fields";
  EXPECT_EQ(error(call("respond", R"({"toolEvents":[["a",true]]})")),
            "invalid args `toolEvents` for command `respond`: item 0: expected an array of 3 elements, found 2");
  EXPECT_EQ(error(call("respond", R"({"toolEvents":[["a","yes",null]]})")),
            "invalid args `toolEvents` for command `respond`: item 0: field `ok`: expected a boolean, found a string");
  EXPECT_EQ(error(call("respond", R"({"toolEvents":[{"tool":"a","ok":true},{"tool":"b"}]})")),
            "invalid args `toolEvents` for command `respond`: item 1: missing field `ok`");
  EXPECT_EQ(error(call("respond", R"({"toolEvents":[{"tool":"a","ok":true,"code":7}]})")),
            "invalid args `toolEvents` for command `respond`: item 0: field `code`: expected a string or null, found "
            "the integer 7");
  EXPECT_EQ(error(call("respond", R"({"toolEvents":null})")),
            "invalid args `toolEvents` for command `respond`: expected an array of tool events, found null");
}

// A null that is present satisfies the requirement and reaches the handler as null. Only a missing
// key is an error, unlike with an optional string.
TEST_F(DispatcherTest, JsonValueIsPassedOnUnchangedButRequired) {
  EXPECT_EQ(value(call("echo_value", R"({"value":{"z":[1,"x",null],"a":1.5}})")), Json::parse(R"({"z":[1,"x",null],"a":1.5})"));
  EXPECT_EQ(value(call("echo_value", R"({"value":null})")), Json());
  EXPECT_EQ(error(call("echo_value", R"({})")), "command echo_value missing required key value");
}

TEST_F(DispatcherTest, DeeplyNestedArgumentsAreRefusedWithoutExhaustingTheStack) {
  // Builds an object whose value is `depth` arrays inside one another. The object adds one level,
  // so 999 arrays make exactly the 1000 that are accepted.
  auto nested = [](std::size_t depth) {
    return R"({"value":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The argument object is the first level.
  EXPECT_EQ(value(call("echo_value", nested(999))).dump(), std::string(999, '[') + std::string(999, ']'));
  // 1000 arrays make 1001 levels, the first count over the limit. The much larger depths would
  // overflow the stack of a parser or destructor that recursed without a bound.
  for (std::size_t depth : {1000, 200'000, 1'000'000}) {
    EXPECT_EQ(error(call("echo_value", nested(depth))),
              "invalid args `value` for command `echo_value`: the arguments nest deeper than 1000 levels")
        << depth;
  }
  // Tool events are read in place, not copied, whatever they hold.
  EXPECT_EQ(error(call("respond", R"({"toolEvents":[[)" + std::string(200'000, '[') +
                                      std::string(200'000, ']') + ",true,null]]}")),
            "invalid args `toolEvents` for command `respond`: the arguments nest deeper than 1000 levels");
}

TEST_F(DispatcherTest, ArgumentsEndWithTheirTextNotAtANulByte) {
  using namespace std::string_literals;
  // The first two bodies are valid JSON up to the NUL byte, so code that treated them as C strings
  // would accept them. The `s` suffix keeps the NUL in "\0"s, which would otherwise be an empty
  // string. In the last body the NUL sits inside a JSON string, where control characters must be
  // escaped.
  for (const std::string& body : {R"({"value":1})"s + '\0' + "junk", R"({"value":1})"s + '\0', "\0"s,
                                  R"({"value":"a)"s + '\0' + R"("})"}) {
    EXPECT_EQ(error(call("echo_value", body)),
              "invalid args `value` for command `echo_value`: the arguments are not valid JSON")
        << testing::PrintToString(body);
  }
}

// State is looked up when the command runs, not when it is registered. The same command therefore
// fails first and works once the Counter is in the registry, without rebuilding the bridge.
TEST_F(DispatcherTest, ManagedStateMustBeRegistered) {
  EXPECT_EQ(error(call("stateful")), "state not managed for field `state` on command `stateful`");
  states->manage(std::make_shared<Counter>());
  EXPECT_EQ(value(call("stateful")), 42);
  EXPECT_EQ(value(call("stateful")), 43);
}

// A returned error and a thrown exception reach the caller in the same form, as an error answer
// holding just the text, so a throwing handler does not unwind through dispatch.
TEST_F(DispatcherTest, HandlerErrorsAndExceptionsBecomeErrorTexts) {
  Answer failed = call("fails");
  EXPECT_TRUE(failed.answered_on_caller);
  EXPECT_EQ(error(failed), "NOPE");
  EXPECT_EQ(error(call("throws")), "broken handler");
}

TEST_F(DispatcherTest, SyncAnswersInlineAsyncAnswersLaterFromTheRuntime) {
  Answer sync = call("set_port", R"({"userId":"u","port":1})");
  EXPECT_TRUE(sync.answered_on_caller);

  // The async handler cannot finish until this thread opens the gate, so
  // dispatch must have returned without running it.
  auto promise = std::make_shared<std::promise<Response>>();
  // Dispatched by hand because call() would wait for the answer while the gate is still closed,
  // and only this thread can open it.
  auto future = promise->get_future();
  Request request;
  request.command = "async_wait";
  ASSERT_TRUE(bridge->dispatch(std::move(request), [promise](Response r) { promise->set_value(std::move(r)); }));
  gate.set_value();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  // Assembled by hand so that value() can check it. The false is a placeholder that this test does
  // not look at; the thread is checked by the handler's own answer.
  Answer a{true, false, future.get()};
  EXPECT_EQ(value(a), true) << "answered from a runtime thread";
}

// Occupies both scheduler workers with parked handlers, then requires a Blocking command to
// finish. It could not if it were queued behind them, so it must run on a runtime thread outside
// the scheduler's workers.
TEST_F(DispatcherTest, BlockingCommandsRunWhileEverySchedulerWorkerIsBusy) {
  std::vector<std::future<Response>> parked_answers;
  for (int i = 0; i < 2; ++i) {  // the runtime has two scheduler workers
    auto promise = std::make_shared<std::promise<Response>>();
    parked_answers.push_back(promise->get_future());
    Request request;
    request.command = "park_worker";
    ASSERT_TRUE(bridge->dispatch(std::move(request), [promise](Response r) { promise->set_value(std::move(r)); }));
  }
  while (parked.load() < 2) std::this_thread::yield();
  EXPECT_EQ(value(call("blocking")), true);
  // One release frees both parked handlers, and it has to come before the waits below, which would
  // otherwise run into their time limit.
  release_.set_value();
  for (auto& f : parked_answers) EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
}

// Shows two different refusals. A command that the capability does not grant is answered with an
// error, whereas a granted command that the plugin does not implement is reported as unhandled.
// The grant depends on the exact command name and on the window's label.
TEST_F(DispatcherTest, PluginCommandsAreCheckedAgainstTheWindowsCapabilities) {
  Answer status = call("plugin:network-status|get_status");
  EXPECT_FALSE(status.answered_on_caller) << "plugin commands always run as tasks";
  EXPECT_EQ(value(status), Json::parse(R"({"kind":"unknown"})"));
  EXPECT_EQ(status.response.body, R"({"kind":"unknown"})");

  // Allowed by the capability but not handled by the plugin.
  EXPECT_FALSE(call("plugin:network-status|register_listener").handled);
  EXPECT_FALSE(call("plugin:network-status|remove_listener").handled);
  // Not granted: refused before the plugin sees it.
  EXPECT_EQ(error(call("plugin:network-status|set_status")),
            "Command plugin:network-status|set_status not allowed by ACL");
  EXPECT_EQ(error(call("plugin:network-status|Get_status")),
            "Command plugin:network-status|Get_status not allowed by ACL");
  EXPECT_EQ(error(call("plugin:widgets|set_snapshot")), "Command plugin:widgets|set_snapshot not allowed by ACL");
  // The same command that succeeded for `main` is refused for a window that no capability lists.
  EXPECT_EQ(error(call("plugin:network-status|get_status", "{}", "other")),
            "Command plugin:network-status|get_status not allowed by ACL");
  // Not a plugin command name at all.
  EXPECT_FALSE(call("plugin:network-status").handled);
}

// Setup runs in the order of the vector, passes over a plugin without a setup step and stops at
// the first failure. "third" therefore never appears in `order`, and the error is prefixed with
// the name of the plugin that failed.
TEST_F(DispatcherTest, PluginSetupStepsRunInRegistrationOrder) {
  std::vector<std::string> order;
  auto step = [&order](std::string name, bool ok) {
    Plugin p;
    p.name = name;
    // The name and the result are captured by value because they are parameters of `step`, gone by
    // the time setup runs. `order` is captured by reference and outlives the bridge declared after
    // it.
    p.setup = [&order, name, ok](AppHandle&, StateRegistry&) -> std::expected<void, std::string> {
      order.push_back(name);
      if (!ok) return std::unexpected("cannot start");
      return {};
    };
    return p;
  };
  std::vector<Plugin> plugins;
  plugins.push_back(step("first", true));
  plugins.push_back(network_status::make_plugin());  // no set-up step
  plugins.push_back(step("second", false));
  plugins.push_back(step("third", true));
  Bridge b(std::make_shared<FakeApp>(), std::make_shared<StateRegistry>(), CommandTable{}, std::move(plugins),
           Authority{}, Bridge::Options{{1, 1}});
  auto r = b.setup_plugins();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "second: cannot start");
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

// Handlers can find the runtime through the registry, and it is the bridge's own instance, not a
// second one. After shutdown it takes no further tasks of either kind, and stopping it again is
// harmless.
TEST_F(DispatcherTest, RuntimeIsManagedStateAndStopsCleanly) {
  auto runtime = states->try_get<Runtime>();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime.get(), &bridge->runtime());
  std::promise<void> ran;
  ASSERT_TRUE(runtime->spawn([&ran] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
  bridge->shutdown();
  EXPECT_FALSE(runtime->spawn([] {}));
  EXPECT_FALSE(runtime->spawn_blocking([] {}));
  bridge->shutdown();  // idempotent
  // Tasks can no longer run: they are refused at once rather than never answered.
  EXPECT_EQ(error(call("async_wait")), "Command async_wait cannot run: the program is shutting down");
  // Sync commands run on the calling thread and do not need the runtime, so they still answer
  // after shutdown.
  EXPECT_EQ(value(call("set_port", R"({"userId":"u","port":2})")), Json({"u", 2}));
}

// Runs the table entry directly on a Request that the test keeps. Going through dispatch would
// move the request away, and its body could not be inspected afterwards.
TEST(CommandTableTest, SecretsAreTakenIntoAWipingContainerAndTheBodyIsWiped) {
  CommandTable table;
  std::string received;
  table.add("unlock", Mode::Sync, args(arg::String{"userId"}, arg::Secret{"password"}),
            [&](const Context&, std::string, SecretBytes password) {
              received = std::string(password.view());
              return std::expected<void, std::string>();
            });
  Runtime runtime(Runtime::Options{1, 1});
  StateRegistry states;
  FakeApp app;
  auto run = [&](Request& request) { return table.find("unlock")->run(Context{request, app, states, runtime}); };

  Request request{"unlock", R"({"userId":"u","password":"correct horse battery staple"})", false, {}, "main"};
  // Taken before the run, because the body is expected to keep its length and hold only NUL bytes,
  // not to be emptied.
  const std::size_t size = request.body.size();
  EXPECT_TRUE(run(request).ok());
  EXPECT_EQ(received, "correct horse battery staple");
  EXPECT_EQ(request.body, std::string(size, '\0')) << "the body held the password too";

  // A refused argument is an error as for any string; the body is wiped all the same.
  Request wrong{"unlock", R"({"userId":"u","password":7})", false, {}, "main"};
  EXPECT_EQ(run(wrong).body, "invalid args `password` for command `unlock`: expected a string, found the integer 7");
  // Here userId fails first, so decoding stops before the password is reached. The password must
  // be gone from the body nevertheless.
  Request early{"unlock", R"({"userId":1,"password":"correct horse battery staple"})", false, {}, "main"};
  EXPECT_FALSE(run(early).ok());
  EXPECT_EQ(early.body.find("horse"), std::string::npos);
  runtime.shutdown();
}

// Both mistakes are caught when the table is built, not at dispatch. A name is a repeat even with
// another mode, names in the plugin form are reserved, and a refused add leaves the table as it
// was.
TEST(CommandTableTest, RefusesRepeatedAndPluginNames) {
  CommandTable table;
  table.add("a", Mode::Sync, [](const Context&) { return Response::nothing(); });
  EXPECT_THROW(table.add("a", Mode::Async, [](const Context&) { return Response::nothing(); }), std::logic_error);
  EXPECT_THROW(table.add("plugin:x|y", Mode::Async, [](const Context&) { return Response::nothing(); }),
               std::logic_error);
  EXPECT_EQ(table.names(), std::vector<std::string>{"a"});
}

// A denial in one capability overrides a grant from another for the same window, but only for the
// command it names: register_listener stays allowed while get_status is lost.
TEST(AuthorityTest, DeniedCommandsWinOverAllowedOnes) {
  auto manifest = network_status::manifest();
  auto allowed = Authority::resolve({manifest}, {Capability{"default", "", {"main"}, {"network-status:default"}}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->size(), 3u);
  EXPECT_TRUE(allowed->allows("main", "network-status", "get_status"));
  EXPECT_TRUE(allowed->allows("main", "network-status", "remove_listener"));
  EXPECT_FALSE(allowed->allows("other", "network-status", "get_status"));

  auto denied = Authority::resolve(
      {manifest}, {Capability{"default", "", {"main"}, {"network-status:default"}},
                   Capability{"lockdown", "", {"main"}, {"network-status:deny-get-status"}}});
  ASSERT_TRUE(denied);
  EXPECT_FALSE(denied->allows("main", "network-status", "get_status"));
  EXPECT_TRUE(denied->allows("main", "network-status", "register_listener"));
}

// Mistakes in the tables make resolve return an error instead of being skipped. They include an
// unknown permission, an unknown plugin, a permission without a plugin name and the same manifest
// given twice, which is refused even with no capabilities at all.
TEST(AuthorityTest, InconsistentTablesAreRefused) {
  auto manifest = network_status::manifest();
  auto unknown_permission =
      Authority::resolve({manifest}, {Capability{"default", "", {"main"}, {"network-status:allow-everything"}}});
  ASSERT_FALSE(unknown_permission);
  EXPECT_EQ(unknown_permission.error(), "capability `default`: unknown permission `network-status:allow-everything`");
  EXPECT_FALSE(Authority::resolve({manifest}, {Capability{"default", "", {"main"}, {"widgets:default"}}}));
  EXPECT_FALSE(Authority::resolve({manifest}, {Capability{"default", "", {"main"}, {"default"}}}));
  EXPECT_FALSE(Authority::resolve({manifest, manifest}, {}));

  // Set a includes b and b includes a, so expanding either without tracking the path would never
  // end.
  PluginManifest cyclic{"loop", {}, {{"a", {"b"}}, {"b", {"a"}}}};
  auto cycle = Authority::resolve({cyclic}, {Capability{"default", "", {"main"}, {"loop:a"}}});
  ASSERT_FALSE(cycle);
  EXPECT_NE(cycle.error().find("includes itself"), std::string::npos);

  // Plugin names may contain ':' themselves.
  PluginManifest core_window{"core:window", {{"allow-close", {"close"}, {}}}, {{"default", {"allow-close"}}}};
  // The plugin is `core:window` and the permission is `default`. Splitting at the first colon
  // would look for a plugin named `core` instead.
  auto core = Authority::resolve({core_window}, {Capability{"default", "", {"main"}, {"core:window:default"}}});
  ASSERT_TRUE(core) << core.error();
  EXPECT_TRUE(core->allows("main", "core:window", "close"));
}

}  // namespace
}  // namespace tallowmere::bridge
