/*
 * Carries one answer from whichever thread produces it to the coroutine waiting for it, and closes
 * the listener on request. send and close record the outcome under the mutex, then cancel the
 * waiter's timer; wait checks the record again after each wake-up. Cancelling and closing are
 * posted to the executor that owns the timer or the acceptor.
 */
#include "mcp/state.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "mcp/store.hpp"

namespace tallowmere::local_mcp {

bool AnswerSlot::send(std::optional<std::string> answer) {
  {
    std::lock_guard lock(mutex_);
    // The first outcome wins; false tells the sender that its answer came too late.
    if (answer_ || closed_ || finished_) return false;
    answer_.emplace(std::move(answer));
  }
  wake();
  return true;
}

void AnswerSlot::close() {
  {
    std::lock_guard lock(mutex_);
    if (answer_ || closed_ || finished_) return;
    closed_ = true;
  }
  wake();
}

void AnswerSlot::wake() {
  // The timer belongs to the waiter's strand; cancel it there.
  asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

asio::awaitable<AnswerSlot::Result> AnswerSlot::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (answer_) {
        finished_ = true;
        co_return Result{Outcome::Answered, std::move(*answer_)};
      }
      if (closed_) {
        finished_ = true;
        co_return Result{Outcome::Closed, std::nullopt};
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        finished_ = true;
        co_return Result{Outcome::TimedOut, std::nullopt};
      }
    }
    // A wake posted after the check above runs after this wait has started.
    timer_.expires_at(deadline);
    // The result is ignored because an expiry and a cancel both lead back to the checks above.
    co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

void ShutdownSignal::fire() {
  // The exchange lets only the first call post the close.
  if (fired_.exchange(true)) return;
  auto acceptor = acceptor_;
  asio::post(acceptor->get_executor(), [acceptor] {
    asio::error_code ignored;
    acceptor->close(ignored);
  });
}

std::expected<sqlite::Database, std::string> LocalMcpState::connection() const { return open_connection(db_path_); }

std::optional<std::uint16_t> LocalMcpState::running_port() {
  auto running = running_.lock();
  if (running.poisoned() || !running->has_value()) return std::nullopt;
  return (*running)->port;
}

}  // namespace tallowmere::local_mcp
