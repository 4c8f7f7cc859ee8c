// Guarded writes racing each other and racing session changes.
#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "store_fixture.hpp"
#include "vault/messages.hpp"

using namespace vault_test;
namespace msg = tallowmere::vault::msg;

using Concurrency = StoreTest;

// Each round hands twelve threads the same expected revision and twelve different new ones. One
// write must succeed and the other eleven must report a conflict; the winner's revision is what
// the next round expects.
TEST_F(Concurrency, WritersNamingTheSameRevisionHaveExactlyOneWinner) {
  ASSERT_TRUE(unlock("u", "pw"));
  ASSERT_TRUE(write(document("w", "r0")));
  std::string expected = "r0";
  constexpr int kWriters = 12;
  for (int round = 0; round < 15; ++round) {
    // Holds the threads until each has built its document, so the writes really overlap instead of
    // running in the order of thread creation.
    std::latch start(kWriters);
    // Each thread fills only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::vector<std::expected<void, std::string>> results(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      threads.emplace_back([&, i] {
        const json doc = document("w", "r" + std::to_string(round + 1) + "-" + std::to_string(i), {{"writer", i}});
        start.arrive_and_wait();
        results[i] = vault::private_vault_write(*state, doc, expected);
      });
    }
    for (auto& t : threads) t.join();
    int winner = -1;
    for (int i = 0; i < kWriters; ++i) {
      if (results[i]) {
        EXPECT_EQ(winner, -1) << "two winners in round " << round;
        winner = i;
      } else {
        EXPECT_EQ(results[i].error(), msg::kWriteConflict);
      }
    }
    ASSERT_NE(winner, -1) << "no winner in round " << round;
    // Rebuilds the winner's revision: in round 0 with writer 3 as winner this is "r1-3".
    expected = "r" + std::to_string(round + 1) + "-" + std::to_string(winner);
    EXPECT_EQ(vault::private_vault_revision(*state, "w"), expected);
    EXPECT_EQ(vault::private_vault_read(*state, "w"),
              *vault::canonical_json(document("w", expected, {{"writer", winner}})));
  }
}

// Four writers loop over read revision, then write, while the main thread locks and unlocks the
// vault twelve times. Each success records which revision it replaced, so that the history can be
// rebuilt afterwards.
TEST_F(Concurrency, SessionChangesDuringWritesLoseNothingAndTearNothing) {
  ASSERT_TRUE(unlock("u", "pw"));
  ASSERT_TRUE(write(document("w", "start")));
  const std::string filler(200000, 'x');  // long enough that sealing takes a while

  struct Success {
    std::string expected;
    std::string revision;
    std::string text;
  };
  std::mutex mutex;
  std::vector<Success> successes;
  std::map<std::string, int> outcomes;
  std::atomic<bool> stop{false};

  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; !stop; ++n) {
        // Reading the revision and writing are separate steps, so another writer may commit in
        // between; that write then ends as a conflict, one of the outcomes allowed below.
        auto current = vault::private_vault_revision(*state, "w");
        if (!current) {
          {
            std::lock_guard lock(mutex);
            ++outcomes[current.error()];
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // locked: wait for the unlock
          continue;
        }
        const std::string revision = "t-" + std::to_string(w) + "-" + std::to_string(n);
        const json doc = document("w", revision, {{"filler", filler}, {"writer", w}});
        auto result = vault::private_vault_write(*state, doc, *current);
        // Taken only after the write has returned; held any earlier, it would make the writers
        // take turns and remove the race.
        std::lock_guard lock(mutex);
        if (result) {
          successes.push_back({*current, revision, *vault::canonical_json(doc)});
          ++outcomes["ok"];
        } else {
          ++outcomes[result.error()];
        }
      }
    });
  }
  for (int cycle = 0; cycle < 12; ++cycle) {
    ASSERT_TRUE(vault::lock_private_vault(*state));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(unlock("u", "pw"));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  stop = true;
  for (auto& t : writers) t.join();

  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "ok" || outcome == msg::kWriteConflict || outcome == msg::kLockedSignIn)
        << outcome << " x" << count;
  }
  ASSERT_GT(outcomes["ok"], 0);
  // A run without a single conflict would not have exercised the race at all.
  ASSERT_GT(outcomes[std::string(msg::kWriteConflict)], 0);

  // The successful writes form one unbroken chain from the first revision:
  // no two of them replaced the same revision (nothing was lost).
  std::map<std::string, const Success*> by_expected;
  // The map points into the vector, which no longer grows now that the writers are joined.
  for (const auto& s : successes) {
    EXPECT_TRUE(by_expected.emplace(s.expected, &s).second) << "two writes replaced " << s.expected;
  }
  std::string at = "start";
  const Success* last = nullptr;
  std::size_t walked = 0;
  // Follows the links from "start" until a revision that nobody replaced. Writer and counter make
  // each revision unique, so the walk cannot circle.
  while (by_expected.count(at)) {
    last = by_expected[at];
    at = last->revision;
    ++walked;
  }
  // A success outside the chain would leave the walk shorter than the list.
  EXPECT_EQ(walked, successes.size());

  // The stored row is the last write of the chain, complete and consistent.
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(vault::private_vault_revision(*state, "w"), last->revision);
  auto stored = vault::private_vault_read(*state, "w");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, last->text);
  EXPECT_EQ(json::parse(*stored)["updatedAt"], last->revision);
}
