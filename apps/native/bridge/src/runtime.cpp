/*
 * Runs tasks on two sets of threads: workers that loop in io_.run(), and a separate pool for tasks
 * that block. Exceptions from tasks are written to stderr and do not end the thread. shutdown()
 * makes both spawn functions return false, stops both queues without running what still waits, and
 * joins threads other than the caller's own.
 */
#include "bridge/runtime.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include <asio/post.hpp>

namespace tallowmere::bridge {
namespace {

unsigned default_workers() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may answer 0 when the count is unknown; that gives 2 workers, and 8
  // cores give 8.
  return std::max(2u, n);
}

constexpr unsigned kDefaultBlockingThreads = 8;

void report(const char* where, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "Async " << where << " failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "Async " << where << " failed with an unknown error\n";
  }
}

void run_guarded(const char* where, const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    report(where, std::current_exception());
  }
}

}  // namespace

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : blocking_(options.blocking_threads ? options.blocking_threads : kDefaultBlockingThreads) {
  // Must exist before the workers start: without outstanding work io_.run() returns at once and
  // the worker would end.
  guard_.emplace(io_.get_executor());
  unsigned n = options.worker_threads ? options.worker_threads : default_workers();
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run_worker(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::run_worker() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
      // A handler posted directly on io() threw; keep serving the others.
      report("handler", std::current_exception());
    }
  }
}

bool Runtime::spawn(std::function<void()> task) {
  if (stopped_.load()) return false;
  asio::post(io_, [task = std::move(task)] { run_guarded("task", task); });
  return true;
}

bool Runtime::spawn_blocking(std::function<void()> task) {
  if (stopped_.load()) return false;
  asio::post(blocking_, [this, task = std::move(task)] {
    {
      // Pool threads enter their ids on their first task, for on_runtime_thread() to find. The
      // lock is released before the task runs.
      std::lock_guard lock(mutex_);
      auto id = std::this_thread::get_id();
      if (std::find(blocking_ids_.begin(), blocking_ids_.end(), id) == blocking_ids_.end())
        blocking_ids_.push_back(id);
    }
    run_guarded("blocking task", task);
  });
  return true;
}

bool Runtime::on_runtime_thread() const {
  auto id = std::this_thread::get_id();
  for (const auto& t : workers_)
    if (t.get_id() == id) return true;
  std::lock_guard lock(mutex_);
  return std::find(blocking_ids_.begin(), blocking_ids_.end(), id) != blocking_ids_.end();
}

void Runtime::shutdown() {
  if (stopped_.exchange(true)) return;
  // Determined before the loop below, because join and detach clear a thread's id and a calling
  // worker would no longer be recognised.
  bool inside = on_runtime_thread();
  guard_.reset();
  io_.stop();
  blocking_.stop();
  auto self = std::this_thread::get_id();
  for (auto& t : workers_) {
    if (!t.joinable()) continue;
    if (t.get_id() == self)
      t.detach();
    else
      t.join();
  }
  // Joining the blocking pool from one of its own threads would wait forever.
  if (!inside) blocking_.join();
}

}  // namespace tallowmere::bridge
