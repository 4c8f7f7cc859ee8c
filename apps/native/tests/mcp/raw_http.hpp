// Loopback helpers for the connector's tests: free port ranges and raw HTTP
// exchanges over plain sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallowmere::local_mcp::testing {

// A listening socket on 127.0.0.1:port, closed on destruction.
class Occupied {
 public:
  explicit Occupied(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Like the server: connections of an earlier listener that wait in
    // TIME_WAIT do not block the port, a listening socket does.
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Occupied() {
    if (fd_ >= 0) ::close(fd_);
  }
  Occupied(const Occupied&) = delete;
  Occupied& operator=(const Occupied&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline bool port_free(std::uint16_t port) { return Occupied(port).ok(); }

// A base port whose `count` ports upwards are all free right now; random,
// so that tests running in parallel do not meet.
inline std::uint16_t free_port_range(unsigned count = 10) {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<unsigned> pick(20000, 60000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto base = static_cast<std::uint16_t>(pick(rng));
    bool all = true;
    for (unsigned i = 0; i < count && all; ++i) all = port_free(static_cast<std::uint16_t>(base + i));
    if (all) return base;
  }
  throw std::runtime_error("no free port range");
}

inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may have answered and closed already
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends the pieces (pausing `pause` between them) and reads the answer until
// the server closes the connection.
inline std::string http_exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  int fd = connect_to(port);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    send_all(fd, pieces[i]);
  }
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

inline std::string http_exchange(std::uint16_t port, const std::string& request) {
  return http_exchange(port, std::vector<std::string>{request});
}

// The exact bytes of an answer, the way the server writes them.
inline std::string expected_answer(int status, const std::string& reason, const std::string& body,
                                   const std::string& extra = "") {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n";
  if (!body.empty()) out += "Content-Type: application/json\r\n";
  out += extra;
  out += "\r\n" + body;
  return out;
}

}  // namespace tallowmere::local_mcp::testing
