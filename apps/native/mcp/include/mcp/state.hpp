// The connector's managed state: the database path, the open listener, the
// last start error and the relayed requests that wait for the page's answer.
//
// Its three mutexes are never held together: every operation takes one,
// does its work and releases it before it takes another.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "common/sqlite.hpp"
#include "sync/lock.hpp"

namespace tallowmere::local_mcp {

inline constexpr std::chrono::milliseconds kAnswerTimeout{60'000};

// One relayed request's answer: the answer text, or nothing when the message
// needs no answer. Shared by the sending side (in the pending map) and the
// waiting connection.
class AnswerSlot : public std::enable_shared_from_this<AnswerSlot> {
 public:
  enum class Outcome { Answered, Closed, TimedOut };
  struct Result {
    Outcome outcome = Outcome::TimedOut;
    std::optional<std::string> answer;
  };

  // `executor` must be the waiting connection's strand.
  explicit AnswerSlot(asio::any_io_executor executor) : timer_(std::move(executor)) {}

  // Delivers the answer; false when the slot already holds one, was closed
  // or its waiter has gone. Any thread.
  bool send(std::optional<std::string> answer);
  // Closes the slot without an answer (the sending side was dropped). Any thread.
  void close();
  // Waits at most `limit` for an answer or the closing. On the strand.
  asio::awaitable<Result> wait(std::chrono::milliseconds limit);

 private:
  void wake();
  std::mutex mutex_;
  std::optional<std::optional<std::string>> answer_;
  bool closed_ = false;
  bool finished_ = false;  // the waiter has taken its result
  asio::steady_timer timer_;
};

// The sending side of a slot: dropping it without sending closes the slot.
class AnswerSender {
 public:
  AnswerSender() = default;
  explicit AnswerSender(std::shared_ptr<AnswerSlot> slot) : slot_(std::move(slot)) {}
  AnswerSender(AnswerSender&& other) noexcept = default;
  AnswerSender& operator=(AnswerSender&& other) noexcept {
    if (this != &other) {
      drop();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~AnswerSender() { drop(); }
  bool send(std::optional<std::string> answer) {
    auto slot = std::move(slot_);
    return slot && slot->send(std::move(answer));
  }

 private:
  void drop() {
    if (auto slot = std::move(slot_)) slot->close();
  }
  std::shared_ptr<AnswerSlot> slot_;
};

// The listener's shutdown signal: a boolean starting false. The accept loop
// ends when it turns true or when its sending side is dropped.
class ShutdownSignal {
 public:
  explicit ShutdownSignal(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) : acceptor_(std::move(acceptor)) {}
  bool fired() const { return fired_.load(); }
  // Sets the value to true and wakes the accept loop. Any thread.
  void fire();

 private:
  std::atomic<bool> fired_{false};
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
};

class ShutdownSender {
 public:
  explicit ShutdownSender(std::shared_ptr<ShutdownSignal> signal) : signal_(std::move(signal)) {}
  ShutdownSender(ShutdownSender&&) noexcept = default;
  ShutdownSender& operator=(ShutdownSender&& other) noexcept {
    if (this != &other) {
      if (signal_) signal_->fire();
      signal_ = std::move(other.signal_);
    }
    return *this;
  }
  ~ShutdownSender() {
    if (signal_) signal_->fire();
  }
  void send_true() {
    if (signal_) signal_->fire();
  }

 private:
  std::shared_ptr<ShutdownSignal> signal_;
};

struct Running {
  std::uint16_t port = 0;
  ShutdownSender shutdown;
};

struct PendingRequest {
  AnswerSender sender;
};

class LocalMcpState : public std::enable_shared_from_this<LocalMcpState> {
 public:
  // `answer_timeout`: how long a relayed request waits for the page (60 s;
  // test builds may shorten it).
  explicit LocalMcpState(std::string db_path, std::chrono::milliseconds answer_timeout = kAnswerTimeout)
      : db_path_(std::move(db_path)), answer_timeout_(answer_timeout) {}

  const std::string& db_path() const { return db_path_; }
  std::chrono::milliseconds answer_timeout() const { return answer_timeout_; }

  // A new connection to the database file (see open_connection).
  std::expected<sqlite::Database, std::string> connection() const;

  // The port of the open listener; nothing when there is none or the lock is
  // poisoned.
  std::optional<std::uint16_t> running_port();

  sync::Guarded<std::optional<Running>>& running() { return running_; }
  sync::Guarded<std::optional<std::string>>& last_error() { return last_error_; }
  sync::Guarded<std::map<std::string, PendingRequest>>& pending() { return pending_; }

  // The next request number (1 for the first of the run).
  std::uint64_t next_request() { return next_request_.fetch_add(1); }

 private:
  std::string db_path_;
  std::chrono::milliseconds answer_timeout_;
  sync::Guarded<std::optional<Running>> running_;
  sync::Guarded<std::optional<std::string>> last_error_;
  sync::Guarded<std::map<std::string, PendingRequest>> pending_;
  std::atomic<std::uint64_t> next_request_{1};
};

}  // namespace tallowmere::local_mcp
