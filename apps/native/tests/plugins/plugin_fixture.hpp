// Test support for the framework plugins: a small HTTP server on 127.0.0.1
// whose routes answer raw bytes (so that redirects, cookies and cut-off
// bodies can be written exactly), and a way to run one plugin command.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/plugin.hpp"
#include "bridge/runtime.hpp"
#include "bridge/table.hpp"

namespace tallowmere::testing {

// Runs a loopback HTTP server on one background thread and calls plugin handlers directly in the
// test's own thread. The test registers routes; for each connection the server thread reads one
// request, records it, picks the route by path without the query, writes the reply and closes.
// Routes and recorded requests are shared by the two threads under one mutex, while the recording
// application handle guards its events with its own. The runner runs a plugin's setup once and
// gives each command the same application, states and runtime, so what one call stores is there
// for the next.
struct SeenRequest {
  std::string method;
  std::string target;  // path and query
  std::string head;    // the request line and headers
  std::string body;
};

class TestServer {
 public:
  // A route answers the raw response bytes; after writing them the server
  // closes the connection.
  using Route = std::function<std::string(const SeenRequest&)>;

  TestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed address leaves the port at 0, so the kernel picks a free one and test processes
    // running side by side do not collide; getsockname then reads the choice back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the body, once every member is built, because serve() uses mutex_, routes_ and
    // seen_, which are declared after thread_.
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before the shutdown, so that serve() takes the failing accept as the end and not
  // as an error to retry. The join comes before the members that the thread uses are destroyed.
  ~TestServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // A second call for the same path replaces the route, also while the server is running.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The extra headers go in verbatim between two others, so each of them must end with its own
  // \r\n.
  static std::string answer(int status, const std::string& body, const std::string& extra_headers = "",
                            const std::string& type = "text/plain") {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "Connection: close\r\n\r\n" +
           body;
  }

 private:
  void serve() {
    while (!stop_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) {
        if (stop_) return;
        continue;
      }
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buffer[65536];
    std::size_t header_end = std::string::npos;
    // The headers may arrive in pieces; searching all the data so far also finds a blank line
    // split between two reads.
    while (header_end == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
      header_end = data.find("\r\n\r\n");
    }
    SeenRequest request;
    request.head = data.substr(0, header_end);
    std::size_t length = 0;
    std::string lower = request.head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name and colon take 15 characters; stoul skips the space after them and stops at the
    // line end. Without the header the length stays 0 and no body is awaited.
    if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 15));
    while (data.size() < header_end + 4 + length) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = data.substr(header_end + 4);
    auto first_space = request.head.find(' ');
    auto second_space = request.head.find(' ', first_space + 1);
    request.method = request.head.substr(0, first_space);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4: "/a?x=1".
    request.target = request.head.substr(first_space + 1, second_space - first_space - 1);
    std::string path = request.target.substr(0, request.target.find('?'));
    Route r;
    {
      // The route is copied under the lock and called after its release, so a route may itself
      // call route() or seen() without a deadlock.
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string reply = r ? r(request) : answer(404, "Not found");
    std::size_t sent = 0;
    while (sent < reply.size()) {
      // MSG_NOSIGNAL makes a client that hung up early an error here; otherwise SIGPIPE could end
      // the whole test process.
      ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<SeenRequest> seen_;
};

// An application handle that records the events emitted.
class RecordingApp : public bridge::AppHandle {
 public:
  std::string data_dir() const override { return "/nonexistent"; }
  std::string downloads_dir() const override { return "/nonexistent"; }
  std::string app_group_dir() const override { return "/nonexistent"; }
  void emit(const std::string& event, const bridge::Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, bridge::Json>> taken() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, bridge::Json>> events;
};

// Runs plugin commands the way the bridge does (without the access check).
class PluginRunner {
 public:
  explicit PluginRunner(bridge::Plugin plugin) : plugin_(std::move(plugin)) {
    if (plugin_.setup) {
      auto r = plugin_.setup(app, states);
      EXPECT_TRUE(r.has_value());
    }
  }
  bridge::Response call(const std::string& command, const bridge::Json& args) {
    auto task = plugin_.handler(command);
    if (!task) return bridge::Response::error("Command plugin:" + plugin_.name + "|" + command + " not found");
    bridge::Request request{"plugin:" + plugin_.name + "|" + command, args.dump(), false, {}, "main"};
    bridge::Context ctx{request, app, states, runtime};
    return (*task)(ctx);
  }
  RecordingApp app;
  bridge::StateRegistry states;
  bridge::Runtime runtime{bridge::Runtime::Options{1, 1}};

 private:
  // Declared last and so destroyed first, while the app, states and runtime its handlers were
  // given still exist.
  bridge::Plugin plugin_;
};

}  // namespace tallowmere::testing
