// The session generation: one process-wide counter that every invalidating
// event (lock, unlock, enabling a passphrase, deleting the unlocked identity,
// cancelling synchronisation, a takeover, an iCloud account change) advances.
// Work captures the generation when it starts; every store step it makes runs
// through with_generation, which checks the captured value and runs the step
// under the commit mutex, so a step either completes before an advance or is
// refused after it.
//
// Lock order of the native vault side (a holder may take only later ones):
// synchronisation running mutex, vault session mutex, the commit mutex below,
// the database write lock, the bridge request table, the transport task lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "sync/lock.hpp"

namespace tallowmere::icloud_bridge {

inline constexpr std::string_view kSessionChanged = "ICLOUD_SESSION_CHANGED";

class GenerationGuard {
 public:
  // The one guard of the running program.
  static GenerationGuard& process();

  // `cancel_requests` wakes the bridge request in flight on every advance
  // (the process guard's is the bridge's cancel; a guard of a test has none).
  explicit GenerationGuard(void (*cancel_requests)() = nullptr) : cancel_requests_(cancel_requests) {}
  GenerationGuard(const GenerationGuard&) = delete;
  GenerationGuard& operator=(const GenerationGuard&) = delete;

  // The current generation (plain atomic load; authoritative only under the
  // commit mutex).
  std::uint64_t current() const { return session_.load(); }

  // Advances the generation by one under the commit mutex (used even when the
  // mutex is poisoned: the advance must always happen) and cancels the bridge
  // request in flight. Never fails.
  void cancel_pending();

  // Runs `step` (returning std::expected<R, std::string>) under the commit
  // mutex when `generation` is still current; otherwise, or when the mutex is
  // poisoned, answers kSessionChanged. The step's own result passes unchanged.
  template <class Step>
  auto with_generation(std::uint64_t generation, Step&& step) -> std::invoke_result_t<Step&> {
    using Result = std::invoke_result_t<Step&>;
    auto guard = commit_.lock();
    if (guard.poisoned() || session_.load() != generation) {
      return Result(std::unexpect, std::string(kSessionChanged));
    }
    return step();
  }

  bool commit_poisoned() const { return commit_.is_poisoned(); }

 private:
  std::atomic<std::uint64_t> session_{0};
  sync::PoisonMutex commit_;
  void (*cancel_requests_)() = nullptr;
};

// Shorthands for the process-wide guard.
inline std::uint64_t current_generation() { return GenerationGuard::process().current(); }
inline void cancel_pending() { GenerationGuard::process().cancel_pending(); }
template <class Step>
auto with_generation(std::uint64_t generation, Step&& step) {
  return GenerationGuard::process().with_generation(generation, std::forward<Step>(step));
}

}  // namespace tallowmere::icloud_bridge
