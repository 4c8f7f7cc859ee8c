// Drives the transport's C entry points from standard input, for tests.
//
// Each input line is one request, passed to tallowmere_icloud_request as its
// bytes. A line may start with options:
//   #null             pass a null pointer (with the length 10)
//   #length=N <json>  pass N as the length: longer than the text, the text is
//                     padded with blanks up to N bytes; shorter, only the
//                     first N bytes count; 0 or less, the pointer is the text's
// The driver waits for each answer and writes
//   answer id=<id> length=<bytes> thread=<calling|background>
// followed by the answer frame byte for byte and a line feed.
// Two lines ask the driver itself (answered with id=0):
//   #bus              the address of this run's session bus
//   #observed N       waits (up to 30 s) until the account-change function
//                     registered at start was called N times; the count
//
// Every run has its own session bus and key store, made fresh for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "icloud/transport.h"
#include "keyring_session.hpp"

namespace {

struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> answer;
  std::uint64_t id = 0;
  bool onCallingThread = false;
  std::thread::id callingThread;
};

Pending pending;

std::mutex observedMutex;
std::condition_variable observedChanged;
int observed = 0;

void accountChanged() {
  std::lock_guard lock(observedMutex);
  ++observed;
  observedChanged.notify_all();
}

void reply(const std::string& frame) {
  std::cout << "answer id=0 length=" << frame.size() << " thread=calling\n" << frame << '\n' << std::flush;
}

void completion(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length) {
  std::lock_guard lock(pending.mutex);
  pending.id = id;
  pending.onCallingThread = std::this_thread::get_id() == pending.callingThread;
  pending.answer.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  pending.done.notify_all();
}

}  // namespace

int main() {
  tallowmere::icloud::testing::KeyringSession::start();
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::cerr << "transport driver: the key store did not start\n";
    return 2;
  }

  std::ios::sync_with_stdio(false);
  tallowmere_icloud_account_observer(accountChanged);
  std::string line;
  std::uint64_t next = 1;
  while (std::getline(std::cin, line)) {
    if (line == "#bus") {
      reply(tallowmere::icloud::testing::KeyringSession::start().address());
      continue;
    }
    if (line.starts_with("#observed ")) {
      const int wanted = std::atoi(line.c_str() + 10);
      std::unique_lock lock(observedMutex);
      // Meant for a loaded machine; the driver answers as soon as they have come.
      observedChanged.wait_for(lock, std::chrono::seconds(180), [&] { return observed >= wanted; });
      reply(std::to_string(observed));
      continue;
    }
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    std::intptr_t length = static_cast<std::intptr_t>(line.size());
    if (line == "#null") {
      bytes = nullptr;
      length = 10;
    } else if (line.starts_with("#length=")) {
      const std::size_t space = line.find(' ');
      length = std::strtoll(line.c_str() + 8, nullptr, 10);
      line = space == std::string::npos ? std::string() : line.substr(space + 1);
      if (length > 0 && static_cast<std::size_t>(length) > line.size())
        line.resize(static_cast<std::size_t>(length), ' ');
      bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    }

    {
      std::lock_guard lock(pending.mutex);
      pending.answer.reset();
      pending.callingThread = std::this_thread::get_id();
    }
    const std::uint64_t id = next++;
    tallowmere_icloud_request(id, bytes, length, completion);
    std::string().swap(line);

    std::unique_lock lock(pending.mutex);
    pending.done.wait(lock, [] { return pending.answer.has_value(); });
    std::cout << "answer id=" << pending.id << " length=" << pending.answer->size()
              << " thread=" << (pending.onCallingThread ? "calling" : "background") << '\n';
    std::cout.write(pending.answer->data(), static_cast<std::streamsize>(pending.answer->size()));
    std::cout << '\n' << std::flush;
  }
  tallowmere::icloud::testing::KeyringSession::stop();
  return 0;
}
