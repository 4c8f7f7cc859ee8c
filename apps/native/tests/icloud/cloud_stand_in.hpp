// The stand-in's cloud record store for the transport tests: one stand-in
// server started on a free port with its test switches on, a client for
// those switches, and the cloud sign-in of a device (a driver run with its
// own session bus and key store) made and removed with secret-tool.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "transport_driver_client.hpp"

namespace tallowmere::icloud::testing {

inline constexpr std::string_view kContainer = "iCloud.com.brannoway.app";
inline constexpr std::string_view kAccountService = "com.brannoway.icloud-account";

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs a program to its end with extra environment entries and the given
// standard input; its standard output is returned.
inline ChildRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& input) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "cannot feed " << arguments[0];
  close(in[1]);
  ChildRun run;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

struct HttpReply {
  long status = 0;
  common::Json body;
};

class StandIn {
 public:
  StandIn() {
    char pattern[] = "/tmp/tallowmere-cloud-stand-in-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "cannot make a data folder";
      return;
    }
    dataDir_ = pattern;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const std::string server = TALLOWMERE_SERVER_DIR;
    const std::string loader = "file://" + server + "/node_modules/tsx/dist/loader.mjs";
    const std::vector<std::string> arguments = {"node",      "--import", loader,    server + "/src/main.ts",
                                                "--port",    "0",        "--host",  "127.0.0.1",
                                                "--data-dir", dataDir_,  "--web-dist", dataDir_,
                                                "--test-cloud-store"};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // "Stand-in server listening at http://127.0.0.1:PORT"
    std::string seen;
    char chunk[512];
    while (seen.find('\n') == std::string::npos) {
      const ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    output_ = out[0];
    const auto at = seen.find("http://");
    if (at == std::string::npos) {
      ADD_FAILURE() << "the stand-in did not start: " << seen;
      return;
    }
    url_ = seen.substr(at, seen.find_first_of("\r\n", at) - at);
  }

  ~StandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
    std::error_code error;
    if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_, error);
  }

  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  const std::string& url() const { return url_; }

  // One call of a test switch: "/__cloud/test/<name>".
  HttpReply test(std::string_view name, const common::Json& body) const {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    const std::string address = url_ + "/__cloud/test/" + std::string(name);
    const std::string payload = body.dump();
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
      static_cast<std::string*>(user)->append(data, size * count);
      return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    EXPECT_EQ(code, CURLE_OK) << name;
    reply.body = common::Json::parse(answer.empty() ? "null" : answer, nullptr, false);
    return reply;
  }

  // An account: its user record name, address and token.
  void addAccount(std::string_view recordName, std::string_view email, std::string_view token) const {
    EXPECT_EQ(test("accounts", {{"recordName", recordName}, {"email", email}, {"token", token}}).status, 200);
  }

  // The next `count` client calls of a kind meet the fault described.
  void fault(common::Json fault) const { EXPECT_EQ(test("faults", fault).status, 200) << fault.dump(); }

  // The stored record as the store holds it, with its save count; null when none.
  common::Json inspect(std::string_view owner, std::string_view zone, std::string_view record = "vault",
                       std::string_view container = kContainer) const {
    auto reply = test("inspect", {{"container", container}, {"owner", owner}, {"zoneName", zone}, {"recordName", record}});
    return reply.status == 200 ? reply.body : common::Json();
  }

 private:
  std::string dataDir_;
  std::string url_;
  pid_t pid_ = -1;
  int output_ = -1;
};

// A device: one driver run (its own session bus and key store).
class Device {
 public:
  Device() { bus_ = driver.send("#bus").frame; }

  TransportDriver driver;

  // Signs the device in to an account of a store (as the platform would).
  void signIn(std::string_view address, std::string_view token) const {
    const common::Json secret{{"address", address}, {"token", token}};
    const auto run = runProgram({"secret-tool", "store", "--label=Cloud account", "service", std::string(kAccountService)},
                                {"DBUS_SESSION_BUS_ADDRESS=" + bus_}, secret.dump());
    EXPECT_EQ(run.status, 0) << "secret-tool store";
  }

  void signOut() const {
    const auto run = runProgram({"secret-tool", "clear", "service", std::string(kAccountService)},
                                {"DBUS_SESSION_BUS_ADDRESS=" + bus_}, "");
    EXPECT_EQ(run.status, 0) << "secret-tool clear";
  }

  // Every item of the vault key service, as secret-tool lists them.
  std::string vaultKeyItems() const {
    return runProgram({"secret-tool", "search", "--all", "service", "com.quennelworkshop.tallowmere.icloud-vault-keys.v1"},
                      {"DBUS_SESSION_BUS_ADDRESS=" + bus_}, "")
        .output;
  }

 private:
  std::string bus_;
};

}  // namespace tallowmere::icloud::testing
