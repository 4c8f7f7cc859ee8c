// Mutexes that remember a failure while they were held.
//
// A holder that leaves the critical section because an exception unwinds
// through its guard marks the mutex poisoned. Later lockers still get the
// lock, together with the poisoned mark, and decide themselves whether to
// report an error value or to go on (some steps must run regardless).
// The mark is never cleared.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tallowmere::sync {

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          poisoned_(other.poisoned_),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // Whether the mutex was poisoned when this guard took it.
    bool poisoned() const { return poisoned_; }
    // Marks the mutex poisoned (for failures that are not exceptions).
    void poison() {
      if (owner_ != nullptr) owner_->poisoned_.store(true);
    }
    // Unlocks early; poisons when an exception is unwinding through the holder.
    void release() noexcept {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner)
        : owner_(owner), poisoned_(owner->poisoned_.load()), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    bool poisoned_;
    int exceptions_;
  };

  // Always takes the lock; check Guard::poisoned().
  Guard lock() {
    mutex_.lock();
    return Guard(this);
  }
  // Takes the lock only when it is free at once.
  std::optional<Guard> try_lock() {
    if (!mutex_.try_lock()) return std::nullopt;
    return Guard(this);
  }
  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// A value behind a PoisonMutex.
template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    bool poisoned() const { return guard_.poisoned(); }
    void poison() { guard_.poison(); }

   private:
    friend class Guarded;
    Lock(PoisonMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    PoisonMutex::Guard guard_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Always takes the lock; check Lock::poisoned().
  Lock lock() { return Lock(mutex_.lock(), &value_); }
  bool is_poisoned() const { return mutex_.is_poisoned(); }

 private:
  PoisonMutex mutex_;
  T value_{};
};

}  // namespace tallowmere::sync
