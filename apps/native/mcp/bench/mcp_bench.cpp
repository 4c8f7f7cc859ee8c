// Server CPU of the local MCP server for clients that trickle their request
// one byte per send, against one normal request, on this machine.
//
// The real server runs in this process on a loopback port with a paired
// client; the "page" answers every relayed request at once. Server CPU is the
// process's CPU time minus the CPU time of the client threads (each measures
// its own). It prints:
//
//   normal request    one POST with a small JSON-RPC body sent in one piece
//                     (mean over many sequential requests)
//   trickled request  the same body as a chunked body of one-byte chunks, sent
//                     one byte per send() with a short pause after each, by 8
//                     clients at once
//
// and the ratio of a trickled request's server CPU to a normal request's.
//
//   mcp_bench [body bytes, default 8192]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/runtime.hpp"
#include "bridge/table.hpp"
#include "mcp/commands.hpp"
#include "mcp/server.hpp"
#include "mcp/store.hpp"

namespace {

namespace fs = std::filesystem;
namespace mcp = tallowmere::local_mcp;
namespace bridge = tallowmere::bridge;
using Json = bridge::Json;

constexpr int kClients = 8;
constexpr int kNormalRequests = 400;

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Answers every relayed request at once, as the page would.
class AnsweringPage final : public bridge::AppHandle {
 public:
  std::shared_ptr<mcp::LocalMcpState> state;
  std::string data_dir() const override { return ""; }
  std::string downloads_dir() const override { return ""; }
  std::string app_group_dir() const override { return ""; }
  void emit(const std::string&, const Json& payload) override {
    (void)mcp::respond(*state, payload["requestId"].get<std::string>(), payload["clientId"].get<std::string>(),
                       std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})"), {});
  }
};

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends `bytes` in pieces of `piece` bytes, pausing `pause` after each (so that
// the server takes each piece in a read of its own), and reads the answer's
// status line.
std::string exchange(std::uint16_t port, const std::string& bytes, std::size_t piece,
                     std::chrono::microseconds pause = {}) {
  int fd = connect_to(port);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::size_t n = std::min(piece, bytes.size() - at);
    if (::send(fd, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t body_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8192;
  char pattern[] = "/tmp/tallowmere-mcp-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const std::string path = (root / "db.sqlite3").string();
  {
    auto db = mcp::open_connection(path);
    if (!db || !mcp::initialize_tables(*db)) throw std::runtime_error("database");
  }
  auto runtime = std::make_shared<bridge::Runtime>(bridge::Runtime::Options{2, 2});
  bridge::StateRegistry states;
  states.manage(runtime);
  auto state = std::make_shared<mcp::LocalMcpState>(path);
  states.manage(state);
  AnsweringPage page;
  page.state = state;
  bridge::CommandTable table;
  mcp::register_local_mcp_commands(table);
  auto call = [&](const std::string& name, const Json& args) {
    bridge::Request request{name, args.dump(), false, {}, "main"};
    bridge::Context ctx{request, page, states, *runtime};
    auto response = table.find(name)->run(ctx);
    if (!response.ok()) throw std::runtime_error(name + ": " + response.body);
    return Json::parse(response.body);
  };
  // Port 0 is below 1024: the default port and the nine above it are tried.
  Json status = call("local_mcp_enable", {{"userId", "u"}, {"workspaceId", "w"}, {"workspaceName", "Home"},
                                          {"consentVersion", "2026-12-07.v1"}});
  const auto port = status["port"].get<std::uint16_t>();
  const std::string token =
      call("local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", "Bench"}})["token"].get<std::string>();

  std::string body = R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_accounts","pad":")";
  body += std::string(body_bytes > body.size() + 3 ? body_bytes - body.size() - 3 : 0, 'x') + "\"}}";
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\n";
  const std::string normal = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string trickled = head + "Transfer-Encoding: chunked\r\n\r\n";
  for (char c : body) trickled += std::string("1\r\n") + c + "\r\n";
  trickled += "0\r\n\r\n";

  // Normal requests, one after another.
  std::string status_line;
  double process_before = cpu_seconds(RUSAGE_SELF);
  double client_cpu = 0;
  {
    std::thread client([&] {
      double before = cpu_seconds(RUSAGE_THREAD);
      for (int i = 0; i < kNormalRequests; ++i) status_line = exchange(port, normal, normal.size());
      client_cpu = cpu_seconds(RUSAGE_THREAD) - before;
    });
    client.join();
  }
  const double normal_cpu = (cpu_seconds(RUSAGE_SELF) - process_before - client_cpu) / kNormalRequests;
  if (status_line != "HTTP/1.1 200 OK") throw std::runtime_error("normal request answered " + status_line);

  // Eight clients trickling at once.
  std::vector<double> clients_cpu(kClients);
  std::vector<std::string> statuses(kClients);
  process_before = cpu_seconds(RUSAGE_SELF);
  const auto wall_start = std::chrono::steady_clock::now();
  {
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        double before = cpu_seconds(RUSAGE_THREAD);
        statuses[i] = exchange(port, trickled, 1, std::chrono::microseconds(20));
        clients_cpu[i] = cpu_seconds(RUSAGE_THREAD) - before;
      });
    }
    for (auto& c : clients) c.join();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  double all_clients = 0;
  for (double c : clients_cpu) all_clients += c;
  const double trickle_cpu = cpu_seconds(RUSAGE_SELF) - process_before - all_clients;
  for (const auto& s : statuses)
    if (s != "HTTP/1.1 200 OK") throw std::runtime_error("trickled request answered " + s);

  std::printf("body %zu bytes; trickled: %zu bytes sent one per send() by each of %d clients\n", body.size(),
              trickled.size(), kClients);
  std::printf("  normal request:            %10.1f us server CPU (mean of %d)\n", normal_cpu * 1e6, kNormalRequests);
  std::printf("  %d trickled requests:       %10.1f ms server CPU in %.2f s\n", kClients, trickle_cpu * 1e3, wall);
  std::printf("  one trickled request:      %10.1f ms server CPU = %.0fx a normal request\n",
              trickle_cpu / kClients * 1e3, trickle_cpu / kClients / normal_cpu);
  std::printf("  per byte sent:             %10.2f us server CPU\n", trickle_cpu / kClients / trickled.size() * 1e6);

  mcp::stop(*state);
  runtime->shutdown();
  fs::remove_all(root);
  return 0;
}
