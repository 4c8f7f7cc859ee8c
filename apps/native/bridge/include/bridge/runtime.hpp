// The shared async runtime: a multi-thread scheduler (an Asio io_context run by
// a fixed set of worker threads) plus a separate pool for blocking work.
//
// Asynchronous commands run as tasks on the scheduler; work that may block for
// a long time (network transports waiting for an answer) goes to the blocking
// pool so that it never starves the scheduler. The io_context is exposed so that
// long-lived services (timers, the loopback TCP listener) can run on it too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace tallowmere::bridge {

class Runtime {
 public:
  struct Options {
    unsigned worker_threads = 0;    // 0: one per hardware thread (at least 2)
    unsigned blocking_threads = 0;  // 0: 8
  };

  Runtime();
  explicit Runtime(Options options);
  // Shuts down. Must not run on one of the runtime's own threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The scheduler's io_context, for services that post handlers, run timers or
  // accept connections. Handlers that throw are reported on standard error and
  // the worker keeps running.
  asio::io_context& io() { return io_; }

  // Runs `task` on the scheduler. Returns false (and drops the task) after
  // shutdown. Exceptions escaping the task are reported on standard error.
  bool spawn(std::function<void()> task);

  // Runs `task` on the blocking pool. Same contract as spawn.
  bool spawn_blocking(std::function<void()> task);

  // True on one of this runtime's scheduler or blocking-pool threads.
  bool on_runtime_thread() const;

  unsigned worker_threads() const { return static_cast<unsigned>(workers_.size()); }

  // Stops the scheduler and the blocking pool and joins their threads. Tasks
  // still queued are dropped (their captures destroyed, never run); tasks that
  // are running finish first. Idempotent; safe to call from a runtime thread
  // (that thread is then detached instead of joined).
  void shutdown();
  bool stopped() const { return stopped_.load(); }

 private:
  void run_worker();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> blocking_ids_;
  mutable std::mutex mutex_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tallowmere::bridge
