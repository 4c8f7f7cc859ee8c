// The bridge to the cloud vault transport against a scripted transport: the
// test plays the transport's threads and delivers answers with
// apple::complete from its own thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "sync/generation.hpp"
#include "common/base64.hpp"
#include "sync/icloud_bridge.hpp"
#include "sync/vault_coordinator.hpp"

namespace tallowmere::icloud_bridge {
namespace {

using Json = nlohmann::json;
using Answer = std::expected<Json, std::string>;

// What the scripted transport has seen. Requests arrive on the threads that start() launches while
// the test thread reads, so access goes through the mutex, and changed wakes a test waiting for a
// request to arrive.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::uint64_t, std::string>> requests;
  int cancels = 0;
  tallowmere_icloud_account_changed observer = nullptr;
};
// The transport callbacks are plain function pointers and carry no context, so they find the
// running test's Script through this pointer. It is set before the transport is installed and
// cleared only after the system transport is back.
Script* script = nullptr;

void scripted_request(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length,
                      tallowmere_icloud_completion completion) {
  std::lock_guard lock(script->mutex);
  // The bytes are copied because the script looks at them after this call has returned. No answer
  // is given here, so the request stays in flight until the test completes it, cancels it or lets
  // it time out.
  script->requests.emplace_back(id, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  script->changed.notify_all();
}
void scripted_cancel() {
  std::lock_guard lock(script->mutex);
  ++script->cancels;
}
void scripted_observer(tallowmere_icloud_account_changed callback) {
  std::lock_guard lock(script->mutex);
  script->observer = callback;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &state;
    testing::use_transport(Transport{&scripted_request, &scripted_cancel, &scripted_observer});
  }
  void TearDown() override {
    // The hook, the wait and the transport are process-wide, so a value left behind would leak
    // into the next test.
    testing::on_time_out(nullptr);
    testing::set_answer_wait(kAnswerWait);
    testing::use_transport(system_transport());
    script = nullptr;
  }

  // Starts a request on its own thread and waits until the transport has it.
  std::future<Answer> start(std::string bytes = R"({"operation":"status"})") {
    // Counted before the thread starts, so a request that arrives before the wait below still
    // satisfies its condition. Use start() only for requests that reach the transport, because one
    // refused earlier would leave this waiting forever.
    const std::size_t seen = requests();
    auto answer = std::async(std::launch::async, [bytes = std::move(bytes)] {
      return apple::request(bytes, current_generation());
    });
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.requests.size() > seen; });
    // A future from std::async blocks in its destructor until the thread ends, so each started
    // request has to be brought to an end by the test.
    return answer;
  }
  std::size_t requests() {
    std::lock_guard lock(state.mutex);
    return state.requests.size();
  }
  std::uint64_t last_id() {
    std::lock_guard lock(state.mutex);
    return state.requests.back().first;
  }
  int cancels() {
    std::lock_guard lock(state.mutex);
    return state.cancels;
  }
  static void answer(std::uint64_t id, const std::string& frame) {
    apple::complete(id, reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<std::intptr_t>(frame.size()));
  }

  Script state;
};

TEST_F(Bridge, RequestSizesAreCheckedBeforeAnIdIsTaken) {
  // Reading the next id does not take it, which is why the same value can be expected again after
  // the refusals and then as the id of the first accepted request.
  const std::uint64_t next = testing::next_request_id();
  // The two sizes just outside the accepted range, 0 and the limit plus one. The limit itself is
  // sent below; its content is only spaces, so the size is checked here and not the JSON.
  for (std::size_t size : {std::size_t{0}, kMaxRequestBytes + 1}) {
    EXPECT_EQ(apple::request(std::string(size, ' '), current_generation()).error(), kInvalidRequest) << size;
  }
  EXPECT_EQ(testing::next_request_id(), next);
  EXPECT_EQ(requests(), 0u);

  auto largest = start(std::string(kMaxRequestBytes, ' '));
  EXPECT_EQ(last_id(), next);
  {
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.requests.back().second.size(), kMaxRequestBytes);
    EXPECT_EQ(state.observer, &apple::account_changed) << "the account observer is registered with the request";
  }
  answer(next, R"({"ok":true,"result":{"a":1}})");
  EXPECT_EQ(largest.get(), (Json{{"a", 1}}));
  EXPECT_EQ(testing::requests_in_flight(), 0u);
}

TEST_F(Bridge, AnswersUpToTheLimitAreDeliveredLongerOnesCancel) {
  std::string frame = R"({"ok":true,"result":1})";
  // Trailing spaces are legal after a JSON value, so the frame reaches the exact limit and still
  // decodes to 1. One more space then changes nothing but the size.
  frame.resize(kMaxAnswerBytes, ' ');
  auto delivered = start();
  answer(last_id(), frame);
  EXPECT_EQ(delivered.get(), Json(1));

  frame.push_back(' ');
  auto dropped = start();
  answer(last_id(), frame);
  EXPECT_EQ(dropped.get().error(), kCancelled);

  auto null_answer = start();
  // A null pointer with a length of 10 ends the request as cancelled, and those 10 bytes are not
  // read.
  apple::complete(last_id(), nullptr, 10);
  EXPECT_EQ(null_answer.get().error(), kCancelled);
}

TEST_F(Bridge, OneRequestAtATime) {
  auto first = start();
  const std::uint64_t id = last_id();
  // Called directly and not through start(), which would wait for a request that the transport
  // does not receive.
  EXPECT_EQ(apple::request(R"({"operation":"list"})", current_generation()).error(), kBusy);
  EXPECT_EQ(requests(), 1u) << "the second request never reached the transport";
  answer(id + 7, R"({"ok":true,"result":2})");  // never issued: ignored
  answer(id, R"({"ok":true,"result":1})");
  EXPECT_EQ(first.get(), Json(1));
}

TEST_F(Bridge, AdvancingTheGenerationWakesTheWaiterAndCancelsTheTransport) {
  auto waiting = start();
  const int before = cancels();
  // Taken before both advances in this test, so it is two generations old when it is used again
  // below.
  const std::uint64_t captured = current_generation();
  cancel_pending();
  EXPECT_EQ(waiting.get().error(), kCancelled);
  EXPECT_EQ(cancels(), before + 1);
  EXPECT_EQ(testing::requests_in_flight(), 0u);

  // Nothing in flight: the transport is told all the same.
  cancel_pending();
  EXPECT_EQ(cancels(), before + 2);

  // A stale generation is refused before the transport sees the request,
  // but takes its id.
  const std::uint64_t next = testing::next_request_id();
  EXPECT_EQ(apple::request(R"({"operation":"status"})", captured).error(), kSessionChanged);
  EXPECT_EQ(testing::next_request_id(), next + 1);

  // An account change reported by the transport advances the generation.
  const std::uint64_t now = current_generation();
  apple::account_changed();
  EXPECT_EQ(current_generation(), now + 1);
}

TEST_F(Bridge, ATimeOutCancelsTheTransportAndALateAnswerIsIgnored) {
  testing::set_answer_wait(std::chrono::milliseconds(20));
  const int before = cancels();
  auto waiting = start();
  // Kept because the late answer must name the request that has already timed out. By then its id
  // is no longer in the table, so the answer finds no one to deliver to.
  const std::uint64_t id = last_id();
  EXPECT_EQ(waiting.get().error(), kTimeout);
  EXPECT_EQ(cancels(), before + 1);
  answer(id, R"({"ok":true,"result":1})");
  EXPECT_EQ(testing::requests_in_flight(), 0u);
}

TEST_F(Bridge, AnAnswerThatArrivesAtTheTimeOutIsNotUsed) {
  // The answer is delivered after the wait ran out but before the request
  // leaves the table: the request still times out.
  testing::set_answer_wait(std::chrono::milliseconds(1));
  // The hook receives the id of the request whose wait has run out and answers it on the spot,
  // which makes the narrow race happen on every run. The lambda captures nothing, so the plus sign
  // can turn it into a function pointer, and it can call answer because that is static.
  testing::on_time_out(+[](std::uint64_t id) { answer(id, R"({"ok":true,"result":1})"); });
  const int before = cancels();
  auto waiting = start();
  const Answer got = waiting.get();
  testing::on_time_out(nullptr);
  ASSERT_FALSE(got.has_value()) << "the answer was used: " << got->dump();
  EXPECT_EQ(got.error(), kTimeout);
  EXPECT_EQ(cancels(), before) << "the answer had already taken the entry: nothing left to cancel";
  EXPECT_EQ(testing::requests_in_flight(), 0u);
}

TEST(BridgeFrames, DecodeResponse) {
  // With ok equal to true, result must be present, though it may be null, and an error beside it
  // is ignored. Other parsed frames are failures: their error text is passed on only when it
  // consists of capital letters and underscores, so the lower case in Icloud and the digit in
  // CODE1 both give kOperationFailed.
  const struct {
    const char* frame;
    Answer expected;
  } cases[] = {
      {R"({"ok":true,"result":null})", Json(nullptr)},
      {R"({"ok":true,"result":[1],"error":"IGNORED"})", Json::array({1})},
      {R"({"ok":true})", std::unexpected(std::string(kInvalidResponse))},
      {"not json", std::unexpected(std::string(kInvalidResponse))},
      {R"({"ok":"true","result":1})", std::unexpected(std::string(kOperationFailed))},
      {R"({"ok":false,"error":"X"})", std::unexpected(std::string("X"))},
      {R"({"ok":false,"error":"ICLOUD_NOT_FOUND"})", std::unexpected(std::string("ICLOUD_NOT_FOUND"))},
      {R"({"ok":false,"error":"Icloud"})", std::unexpected(std::string(kOperationFailed))},
      {R"({"ok":false,"error":"CODE1"})", std::unexpected(std::string(kOperationFailed))},
      {R"({"ok":false,"error":""})", std::unexpected(std::string(kOperationFailed))},
      {R"({"ok":false,"error":7})", std::unexpected(std::string(kOperationFailed))},
      {R"({"ok":false})", std::unexpected(std::string(kOperationFailed))},
      {"[]", std::unexpected(std::string(kOperationFailed))},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_response(c.frame), c.expected) << c.frame;
  // The longest error code passed on is 64 characters; with 65 it is replaced by the general
  // failure.
  const std::string longest(64, 'A');
  EXPECT_EQ(decode_response(R"({"ok":false,"error":")" + longest + "\"}").error(), longest);
  EXPECT_EQ(decode_response(R"({"ok":false,"error":")" + longest + "A\"}").error(), kOperationFailed);
}

TEST(BridgeFrames, ALongMemberIsWrittenAsTheWholeTreeIsWritten) {
  using namespace std::string_literals;
  // The second request already holds a plaintext member, so the separately supplied one has to
  // replace it and not appear twice. The empty object covers a request where nothing stands beside
  // the user id and the new member.
  const Json requests[] = {
      Json{{"operation", "cryptoSeal"}, {"revision", 2}, {"timezone", "Europe/Warsaw"}, {"version", 1}},
      Json{{"a", "first"}, {"zz", {{"nested", "caf\xc3\xa9 \"quoted\"\n"}}}, {"plaintext", "replaced"}},
      Json::object(),
  };
  // The s suffix keeps the leading NUL byte and the full length. The third text is not valid
  // UTF-8, so it can travel as base64 but not as a plain JSON string.
  const std::string texts[] = {""s, "A"s, "\x00\x01\xff"s, "caf\xc3\xa9 \"q\" back\\slash\n\x1f"s,
                               std::string(4099, 'Q') + "\t"};
  for (const Json& request : requests) {
    for (const std::string& bytes : texts) {
      // Keys are written in sorted order, and these names land in different places: _a before
      // _nativeUserID, plaintext between operation and revision, zzz after zz.
      for (const std::string_view name : {"plaintext", "_a", "zzz"}) {
        SCOPED_TRACE(request.dump() + " " + std::string(name) + " " + std::to_string(bytes.size()));
        Json whole = request;
        whole[std::string(name)] = common::base64_encode(bytes);
        // The last field chooses the form: true writes the bytes as base64, false writes them as
        // an escaped string. Both must match the tree that holds the same member, including the
        // error when the bytes cannot be written.
        EXPECT_EQ(bind_parsed_request(request, "user-1", {name, bytes, true}), bind_parsed_request(whole, "user-1"));
        whole[std::string(name)] = bytes;
        EXPECT_EQ(bind_parsed_request(request, "user-1", {name, bytes, false}), bind_parsed_request(whole, "user-1"));
      }
    }
  }
  EXPECT_EQ(bind_parsed_request(Json{{"a", 1}}, "u", {"b", "\xff", false}).error(), kInvalidRequest);
  EXPECT_EQ(bind_parsed_request(Json::array(), "u", {"b", "x", true}).error(), kInvalidRequest);
}

TEST(BridgeFrames, BytesAreReadFromTheAnswerTextAsFromItsTree) {
  const std::string sealed = common::base64_encode("sealed bytes!");
  // The direct reader may take a short cut for a frame in the exact expected shape, but it has to
  // give the same value or error as the tree for the others too: escapes, spaces, extra members
  // and padding that is missing.
  const std::string frames[] = {
      R"({"ok":true,"result":{"ciphertext":")" + sealed + R"("}})",
      R"({"ok":true,"result":{"ciphertext":""}})",
      R"({"ok":true,"result":{"ciphertext":"QQ=="}})",
      // Not standard base64, or not the value as it stands.
      R"({"ok":true,"result":{"ciphertext":"QQ"}})",
      R"({"ok":true,"result":{"ciphertext":"Q\u0051=="}})",
      R"({"ok":true,"result":{"ciphertext":"QQ==","x":"QQ=="}})",
      R"({"ok":true,"result":{"ciphertext":"QQ=="},"ciphertext":"}})",
      R"({"ok":true,"result":{"ciphertext":"QQ==", "a":1}})",
      R"({"ok":true, "result":{"ciphertext":"QQ=="}})",
      R"({"ok":true,"result":{"ciphertext":7}})",
      R"({"ok":true,"result":{"plaintext":"QQ=="}})",
      R"({"ok":true,"result":{"ciphertext":"QUJD"}})",
      R"({"ok":true,"result":{"ciphertext":"QUJDRA=="}})",
      R"({"ok":false,"error":"ICLOUD_NOT_FOUND"})",
      R"({"ok":true,"result":{"ciphertext":"QQ=="}}   )",
      "not json",
  };
  for (const std::string& frame : frames) {
    SCOPED_TRACE(frame);
    // The tree's road: the frame read as a whole, then the member decoded.
    const auto general = [&](std::size_t limit) -> std::expected<std::string, std::string> {
      auto result = decode_response(frame);
      if (!result) return std::unexpected(result.error());
      return vault_coordinator::decoded(*result, "ciphertext", limit);
    };
    // The small limit makes length matter: QUJD stands for three bytes and fits, QUJDRA== stands
    // for four and does not. Both fit into 1024.
    for (const std::size_t limit : {std::size_t{3}, std::size_t{1024}}) {
      EXPECT_EQ(vault_coordinator::answer_bytes(frame, "ciphertext", limit), general(limit)) << limit;
    }
  }
}

TEST(BridgeFrames, BindRequestSetsTheUserAndSortsKeys) {
  // A user id already in the request is overwritten, so a caller cannot choose another user by
  // sending one. Sorting reaches into nested objects as well.
  EXPECT_EQ(bind_request(R"({"zone":"z","_nativeUserID":"someone else","operation":"read","nested":{"b":1,"a":2}})",
                         "user-1"),
            R"({"_nativeUserID":"user-1","nested":{"a":2,"b":1},"operation":"read","zone":"z"})");
  // Valid JSON that is not an object is refused in the same way as text that does not parse.
  for (const char* bad : {"[1]", "\"text\"", "{", ""}) EXPECT_EQ(bind_request(bad, "u").error(), kInvalidRequest) << bad;
}

}  // namespace
}  // namespace tallowmere::icloud_bridge
