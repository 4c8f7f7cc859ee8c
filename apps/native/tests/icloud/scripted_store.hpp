// A record store that answers what a test scripts, on a free loopback port:
// hostile answers (endless lines, huge assets, a trickle, records nobody
// asked for) that the stand-in server never sends. The cloud sign-in of the
// test process points at it (a private key store, see keyring_session.hpp).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cloud_stand_in.hpp"
#include "common/secret.hpp"
#include "keyring_session.hpp"

namespace tallowmere::icloud::testing {

// One connection of the scripted store: what the client sent and a way to
// answer it.
class Exchange {
 public:
  Exchange(int fd, std::string request) : fd_(fd), request_(std::move(request)) {}
  // The request carried the sign-in's token: nothing of it stays behind.
  ~Exchange() { wipe(request_); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const std::string& request() const { return request_; }
  std::uint64_t sent() const { return sent_; }

  // Writes all of `bytes`; false once the client has gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent_ += static_cast<std::uint64_t>(n);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // A status line and headers of an answer that ends when the connection does.
  bool open() { return send("HTTP/1.1 200 OK\r\nContent-Type: application/x-cloud-records\r\nConnection: close\r\n\r\n"); }
  // `count` bytes of `fill`, in large pieces, while the client reads them.
  bool stream(std::uint64_t count, char fill) {
    const std::string piece(1 << 20, fill);
    while (count > 0) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
      if (!send(std::string_view(piece).substr(0, size))) return false;
      count -= size;
    }
    return true;
  }
  // Whether the client has closed its end, waiting at most `milliseconds`.
  bool closedWithin(int milliseconds) const {
    pollfd watch{fd_, POLLRDHUP, 0};
    return ::poll(&watch, 1, milliseconds) > 0;
  }

 private:
  int fd_;
  std::string request_;
  std::uint64_t sent_ = 0;
};

class ScriptedStore {
 public:
  using Script = std::function<void(Exchange&)>;

  ScriptedStore() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback interface";
      return;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedStore() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  ScriptedStore(const ScriptedStore&) = delete;
  ScriptedStore& operator=(const ScriptedStore&) = delete;

  const std::string& url() const { return url_; }

  // How the next connections are answered.
  void answer(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  // A plain answer: the JSON head line and an optional tail.
  void answerWith(std::string head, std::string tail = {}) {
    answer([head = std::move(head), tail = std::move(tail)](Exchange& exchange) {
      exchange.open() && exchange.send(head + "\n" + tail);
    });
  }
  // Bytes written in the last exchange, once it has ended.
  std::uint64_t lastSent() const {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return !busy_; });
    return lastSent_;
  }

  // Signs this process in to the store with `token` (the private key store
  // of the test process; written by secret-tool, so no copy of the token is
  // made here).
  void signIn(std::string_view token) const {
    auto& session = KeyringSession::start();
    const common::Json secret{{"address", url_}, {"token", token}};
    const auto run = runProgram({"secret-tool", "store", "--label=Cloud account", "service", std::string(kAccountService)},
                                {"DBUS_SESSION_BUS_ADDRESS=" + session.address()}, secret.dump());
    EXPECT_EQ(run.status, 0) << "secret-tool store";
  }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      Exchange exchange(fd, readRequest(fd));
      Script script;
      {
        std::lock_guard lock(mutex_);
        script = script_;
        busy_ = true;
      }
      if (script) script(exchange);
      ::close(fd);
      {
        std::lock_guard lock(mutex_);
        lastSent_ = exchange.sent();
        busy_ = false;
      }
      ended_.notify_all();
    }
  }
  // Headers and a body of Content-Length bytes. Grown by hand, so that no
  // freed block keeps a part of the token's header line.
  static std::string readRequest(int fd) {
    std::string text;
    text.reserve(1 << 16);
    char chunk[65536];
    struct WipeChunk {
      char* bytes;
      ~WipeChunk() { wipe(bytes, 65536); }
    } wipeChunk{chunk};
    std::size_t bodyAt = std::string::npos;
    std::size_t length = 0;
    while (true) {
      if (bodyAt == std::string::npos) {
        bodyAt = text.find("\r\n\r\n");
        if (bodyAt != std::string::npos) {
          bodyAt += 4;
          const auto field = text.find("Content-Length: ");
          if (field != std::string::npos && field < bodyAt) length = std::stoul(text.substr(field + 16));
        }
      }
      if (bodyAt != std::string::npos && text.size() >= bodyAt + length) return text;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return text;
      if (text.size() + static_cast<std::size_t>(n) > text.capacity()) {
        std::string bigger;
        bigger.reserve(2 * (text.size() + static_cast<std::size_t>(n)));
        bigger.assign(text);
        wipe(text);
        text.swap(bigger);
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  std::string url_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  Script script_;
  mutable std::condition_variable ended_;
  bool busy_ = false;
  std::uint64_t lastSent_ = 0;
};

}  // namespace tallowmere::icloud::testing
