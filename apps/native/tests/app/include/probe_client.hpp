// Drives tallowmere-probe from a test: one request line in, its answer line
// out; event lines met on the way are kept in events(). A request with a
// "tag" is sent with post() and its answer collected with answer_of().
//
//   tallowmere::testing::Probe probe({"--data-dir", dir});
//   auto answer = probe.call({{"cmd", "test_echo"}, {"args", {{"value", 1}}}});
//   // answer == {"ok":true,"value":1}
//
// Link the test folder with tallowmere_probe_client (TEST_DEPS).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tallowmere::testing {

class Probe {
 public:
  using Json = nlohmann::json;

  // Starts the probe with these arguments; its standard error goes to a
  // temporary file (see stderr_text()).
  explicit Probe(std::vector<std::string> args, std::string executable = TALLOWMERE_PROBE_PATH) {
    ::signal(SIGPIPE, SIG_IGN);  // a probe that exits early must not kill the test
    char pattern[] = "/tmp/tallowmere-probe-stderr-XXXXXX";
    int err_fd = ::mkstemp(pattern);
    if (err_fd < 0) throw std::runtime_error("mkstemp failed");
    stderr_path_ = pattern;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> argv;
    argv.push_back(executable.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err_fd);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error("cannot start " + executable);
    }
    to_probe_ = ::fdopen(in[1], "w");
    from_probe_ = ::fdopen(out[0], "r");
  }

  ~Probe() {
    if (pid_ > 0) {
      finish();
    }
    std::remove(stderr_path_.c_str());
  }

  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Sends one request and answers its answer line (null when the probe ended).
  Json call(const Json& request) { return call_line(request.dump()); }

  // Sends one raw line (for malformed input).
  Json call_line(const std::string& line) {
    send(line);
    for (;;) {
      auto next = read_line();
      if (!next) return Json();
      Json parsed = Json::parse(*next);
      if (parsed.is_object() && parsed.contains("event")) {
        events_.push_back(std::move(parsed));
        continue;
      }
      if (parsed.is_object() && parsed.contains("tag")) {
        tagged_.push_back(std::move(parsed));
        continue;
      }
      return parsed;
    }
  }

  // Sends a request carrying "tag" without waiting for its answer.
  void post(const Json& request) { send(request.dump()); }

  // The answer of the posted request with this tag, without the tag (null
  // when the probe ended first).
  Json answer_of(const std::string& tag) {
    for (;;) {
      for (auto it = tagged_.begin(); it != tagged_.end(); ++it) {
        if ((*it)["tag"] == tag) {
          Json found = std::move(*it);
          tagged_.erase(it);
          found.erase("tag");
          return found;
        }
      }
      auto next = read_line();
      if (!next) return Json();
      Json parsed = Json::parse(*next);
      if (parsed.is_object() && parsed.contains("event")) {
        events_.push_back(std::move(parsed));
      } else if (parsed.is_object() && parsed.contains("tag")) {
        tagged_.push_back(std::move(parsed));
      } else {
        throw std::runtime_error("an untagged answer while waiting for " + tag);
      }
    }
  }

  const std::vector<Json>& events() const { return events_; }

  // Closes the probe's input, reads what is left and waits for it; answers
  // the exit status (128 + signal when killed).
  int finish() {
    if (pid_ <= 0) return status_;
    if (to_probe_) {
      std::fclose(to_probe_);
      to_probe_ = nullptr;
    }
    while (auto line = read_line()) rest_.push_back(*line);
    if (from_probe_) {
      std::fclose(from_probe_);
      from_probe_ = nullptr;
    }
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }

  // Lines printed after the last answer (read by finish()).
  const std::vector<std::string>& remaining_lines() const { return rest_; }

  std::string stderr_text() const {
    std::ifstream in(stderr_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void send(const std::string& line) {
    if (!to_probe_) throw std::runtime_error("probe input closed");
    std::fputs(line.c_str(), to_probe_);
    std::fputc('\n', to_probe_);
    std::fflush(to_probe_);
  }

  std::optional<std::string> read_line() {
    if (!from_probe_) return std::nullopt;
    std::string line;
    int c;
    while ((c = std::fgetc(from_probe_)) != EOF) {
      if (c == '\n') return line;
      line.push_back(static_cast<char>(c));
    }
    if (line.empty()) return std::nullopt;
    return line;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  FILE* to_probe_ = nullptr;
  FILE* from_probe_ = nullptr;
  std::string stderr_path_;
  std::vector<Json> events_;
  std::vector<Json> tagged_;
  std::vector<std::string> rest_;
};

}  // namespace tallowmere::testing
