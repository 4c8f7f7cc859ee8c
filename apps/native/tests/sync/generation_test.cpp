/*
 * Checks that a step runs only while the generation it captured is still current, first on a bare
 * guard and then through a vault session that also compares the user. A caller reads current(),
 * hands that number back with its step, and gets kSessionChanged in place of the step's result
 * once an advance has come between. Tests that expect absolute values such as 0 or 1 build their
 * own guard, while the process-wide one is compared with a value read just before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../vault/vault_fixture.hpp"
#include "sync/generation.hpp"
#include "sync/lock.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

using tallowmere::icloud_bridge::GenerationGuard;
using tallowmere::icloud_bridge::kSessionChanged;
using Result = std::expected<int, std::string>;

TEST(GenerationGuard, StepsRunOnlyWhileTheCapturedGenerationIsCurrent) {
  GenerationGuard guard;
  EXPECT_EQ(guard.current(), 0u);
  const auto captured = guard.current();
  EXPECT_EQ(guard.with_generation(captured, [] { return Result(7); }), 7);
  EXPECT_EQ(guard.with_generation(captured, [] { return Result(std::unexpect, "STEP_ERROR"); }).error(),
            "STEP_ERROR");

  guard.cancel_pending();
  EXPECT_EQ(guard.current(), captured + 1);
  bool ran = false;
  auto refused = guard.with_generation(captured, [&] {
    ran = true;
    return Result(1);
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(refused.error(), kSessionChanged);
}

TEST(GenerationGuard, APoisonedCommitMutexRefusesStepsButStillAdvances) {
  GenerationGuard guard;
  // The exception reaches the caller, and its unwinding poisons the commit mutex. After that a
  // matching number no longer helps: 0 before the advance and 1 after it are both current, and
  // both are refused.
  EXPECT_THROW(guard.with_generation(0, []() -> Result { throw std::runtime_error("step failed"); }),
               std::runtime_error);
  EXPECT_TRUE(guard.commit_poisoned());
  EXPECT_EQ(guard.with_generation(0, [] { return Result(1); }).error(), kSessionChanged);
  guard.cancel_pending();
  EXPECT_EQ(guard.current(), 1u);
  EXPECT_EQ(guard.with_generation(1, [] { return Result(1); }).error(), kSessionChanged);
}

TEST(GenerationGuard, AnAdvanceWaitsForTheStepInProgress) {
  GenerationGuard guard;
  std::atomic<bool> step_started{false};
  std::atomic<bool> step_finished{false};
  std::atomic<bool> finished_before_advance{false};
  std::thread step([&] {
    guard.with_generation(0, [&] {
      // Set inside the step, so the main thread advances only once the guard is running it. The
      // sleep gives an advance that fails to wait time to return before step_finished is set.
      step_started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      step_finished = true;
      return Result(1);
    });
  });
  while (!step_started) std::this_thread::yield();
  guard.cancel_pending();
  // Read before join, since after join the flag would be true in whatever order things happened.
  finished_before_advance = step_finished.load();
  step.join();
  EXPECT_TRUE(finished_before_advance);
  EXPECT_EQ(guard.current(), 1u);
}

TEST(GenerationGuard, TheProcessGuardIsShared) {
  auto& guard = GenerationGuard::process();
  const auto before = tallowmere::icloud_bridge::current_generation();
  tallowmere::icloud_bridge::cancel_pending();
  EXPECT_EQ(guard.current(), before + 1);
}

class VaultSession : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("vault.sqlite3");
    ASSERT_TRUE(tallowmere::vault::initialize_database(path));
    state = std::make_unique<tallowmere::vault::NativeVaultState>(path, guard);
  }
  void unlock(const std::string& user) {
    ASSERT_TRUE(tallowmere::vault::unlock_private_vault(*state, user, tallowmere::SecretBytes()));
  }
  Result step(const std::string& user, std::uint64_t generation) {
    return state->with_vault_session(user, generation, [] { return Result(42); });
  }
  // Members are destroyed in reverse order, so the state goes before the guard it shares and
  // before the directory holding its database.
  vault_test::ScratchDir dir;
  std::string path;
  GenerationGuard guard;
  std::unique_ptr<tallowmere::vault::NativeVaultState> state;
};

TEST_F(VaultSession, ChecksGenerationAndUserUnderTheSessionMutex) {
  EXPECT_EQ(step("a", guard.current()).error(), kSessionChanged);  // locked

  unlock("a");
  const auto captured = guard.current();
  EXPECT_EQ(step("a", captured), 42);
  // The generation is current here, so the user alone causes the refusal.
  EXPECT_EQ(step("b", captured).error(), kSessionChanged);

  // Lock and unlock the same user: the captured generation is stale.
  ASSERT_TRUE(tallowmere::vault::lock_private_vault(*state));
  unlock("a");
  EXPECT_EQ(step("a", captured).error(), kSessionChanged);
  EXPECT_EQ(step("a", guard.current()), 42);
}

TEST_F(VaultSession, UnlockAdvancesTwiceSoACaptureBetweenIsStale) {
  const auto start = guard.current();
  unlock("a");
  EXPECT_EQ(guard.current(), start + 2);
  EXPECT_EQ(step("a", start + 1).error(), kSessionChanged);
}

TEST(PoisonMutex, OnlyAnUnwindingHolderPoisons) {
  tallowmere::sync::Guarded<int> value(1);
  {
    auto lock = value.lock();
    *lock = 2;
  }
  EXPECT_FALSE(value.is_poisoned());
  try {
    auto lock = value.lock();
    // Unwinding releases this lock, unlike the plain scope exit above, and that difference sets
    // the flag.
    throw std::logic_error("fails while held");
  } catch (const std::logic_error&) {
  }
  EXPECT_TRUE(value.is_poisoned());
  auto lock = value.lock();  // still usable by those who decide to
  EXPECT_TRUE(lock.poisoned());
  // Poisoning marks the value but does not roll it back: the 2 written earlier is still there.
  EXPECT_EQ(*lock, 2);
}
