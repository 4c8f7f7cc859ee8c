// Runs the transport driver as a child process and talks to it one request
// at a time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tallowmere::icloud::testing {

// Starts the driver program with pipes as its standard input and output, writes request lines and
// cuts the answers out of the byte stream. send() waits for its answer, while post() and receive()
// let several lines be under way, answered in the order sent. readLine() and readExactly() share
// buffered_, which fill() tops up, so bytes read too far are kept for the next call. Reads block
// and nothing is locked, so one thread should use an object at a time.
struct DriverAnswer {
  std::uint64_t id = 0;  // the driver numbers its requests from 1
  std::string frame;
  std::string thread;  // "calling" or "background"
};

class TransportDriver {
 public:
  TransportDriver() {
    int in[2];
    int out[2];
    // Close-on-exec keeps the spare pipe ends out of the driver; holding the write end of its own
    // input, it would never see the end of it.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot make pipes";
      return;
    }
    // Makes a write to a dead driver return an error instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers only a parent that dies after prctl; this catches one that was
      // gone before.
      if (getppid() != parent) _exit(127);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execl(TALLOWMERE_ICLOUD_DRIVER, TALLOWMERE_ICLOUD_DRIVER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    // While this end stayed open here, reading would not end when the driver exits.
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~TransportDriver() {
    // Closing the input ends the driver's read loop, so this must come before waitpid.
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver status " << status;
    }
  }

  TransportDriver(const TransportDriver&) = delete;
  TransportDriver& operator=(const TransportDriver&) = delete;

  // Sends one input line and reads its answer.
  DriverAnswer send(std::string_view line) {
    post(line);
    return receive();
  }

  // Sends one input line without waiting for its answer.
  void post(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    if (!writeAll(text)) ADD_FAILURE() << "the driver stopped reading";
  }

  // Reads the answer of the line posted first among those not yet answered.
  DriverAnswer receive() {
    const std::string header = readLine();
    // answer id=<n> length=<n> thread=<t>
    const auto lengthAt = header.find("length=");
    const auto threadAt = header.find("thread=");
    if (!header.starts_with("answer ") || lengthAt == std::string::npos || threadAt == std::string::npos) {
      ADD_FAILURE() << "unexpected driver output: " << header;
      return {};
    }
    DriverAnswer answer;
    answer.id = std::strtoull(header.c_str() + header.find("id=") + 3, nullptr, 10);
    answer.thread = header.substr(threadAt + 7);
    // Read by count, since a frame may itself contain line feeds.
    answer.frame = readExactly(std::strtoull(header.c_str() + lengthAt + 7, nullptr, 10));
    EXPECT_EQ(readExactly(1), "\n");
    return answer;
  }

 private:
  bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(input_, bytes.data(), bytes.size());
      // A write may take only part of the bytes; the loop sends the rest.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string readExactly(std::size_t size) {
    std::string out;
    while (out.size() < size) {
      // At the end of output the result is shorter than asked for.
      if (buffered_.empty() && !fill()) break;
      const std::size_t take = std::min(size - out.size(), buffered_.size());
      out.append(buffered_, 0, take);
      buffered_.erase(0, take);
    }
    return out;
  }

  std::string readLine() {
    for (;;) {
      const auto end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      // Hands over an unfinished last line, which receive() then reports.
      if (!fill()) return std::exchange(buffered_, {});
    }
  }

  bool fill() {
    char chunk[1 << 16];
    const ssize_t n = read(output_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace tallowmere::icloud::testing
