// Cost of sealing and opening a vault document through the transport's C
// entry point (request text, key store, envelope, answer frame) against the
// raw work underneath: AES-256-GCM plus base64 of the same bytes.
//
//   seal            cryptoSeal through tallowmere_icloud_request
//       vs  AES-256-GCM seal + base64 of the sealed bytes
//   open-document   cryptoOpenDocument through tallowmere_icloud_request
//       vs  AES-256-GCM open + base64 of the opened bytes
//
// for a 1 MB and a 32 MiB document (the largest that may be sealed). The key
// store is a private gnome-keyring on a session bus of its own. After the
// usual table it prints the ratios.
//
//   icloud_transport_bench [--benchmark_filter=...] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/json.hpp"
#include "icloud/transport.h"
#include "bench_support.hpp"

namespace {

namespace crypto = tallowmere::crypto;
namespace common = tallowmere::common;
using common::Json;

constexpr std::string_view kUser = "5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c";
constexpr std::string_view kVault = "a1b2c3d4-e5f6-4789-8abc-def012345678";
constexpr std::size_t kMiB = 1024 * 1024;

// One request through the C entry, waited for.
struct Call {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> answer;
};
// The one answer slot shared by send and completion. It holds a single answer, so requests must be
// sent one at a time.
Call call;

void completion(std::uint64_t, const std::uint8_t* bytes, std::intptr_t length) {
  std::lock_guard lock(call.mutex);
  // Copies the bytes, so send does not depend on the callback's buffer after it returns.
  call.answer.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  call.done.notify_all();
}

std::string send(const std::string& request) {
  static std::uint64_t next = 1;
  {
    // The old answer must go before the new request starts, or the wait below would return it at
    // once. The lock is released before the call, so a completion that runs inside the call can
    // still take it.
    std::lock_guard lock(call.mutex);
    call.answer.reset();
  }
  tallowmere_icloud_request(next++, reinterpret_cast<const std::uint8_t*>(request.data()),
                            static_cast<std::intptr_t>(request.size()), completion);
  std::unique_lock lock(call.mutex);
  // The predicate covers an answer that arrived before the wait began, as well as spurious
  // wakeups.
  call.done.wait(lock, [] { return call.answer.has_value(); });
  return std::move(*call.answer);
}

// Takes the result out of an answer frame. An answer that does not parse, or whose ok is not true,
// ends the process after at most 200 bytes of it are printed, since an answer can be many
// megabytes long.
Json result(const std::string& answer) {
  auto frame = common::parse_json(answer);
  if (!frame || (*frame)["ok"] != true) {
    std::fprintf(stderr, "request failed: %s\n", answer.substr(0, 200).c_str());
    std::abort();
  }
  return std::move((*frame)["result"]);
}

// A vault document of exactly `bytes` bytes.
std::string document(std::size_t bytes) {
  const std::string head = R"({"workspace":{"id":"bench","timezone":"Europe/Warsaw"},"notes":")";
  const std::string tail = R"("})";
  std::string text = head;
  text.reserve(bytes);
  const std::string_view filler = "Zakup jednostek funduszu, rachunek maklerski IKE. ";
  // The last piece of filler is cut to fit. For 1,000,000 bytes, the 64-byte head and 2-byte tail
  // leave 999,934: 19,998 whole fillers of 50 bytes and one cut to 34. The filler is ASCII, so a
  // cut never splits a character. A size below 66 would still give 66 bytes.
  while (text.size() + tail.size() < bytes) {
    text.append(filler.substr(0, std::min(filler.size(), bytes - tail.size() - text.size())));
  }
  return text + tail;
}

// Everything the four benchmarks need for one document size, prepared before timing starts. The
// entry and raw benchmarks work on the same plaintext, so their times can be compared.
struct Fixture {
  std::string keyID;
  std::string plaintext;
  std::string sealRequest;
  std::string openRequest;
  std::string rawKey;
  std::string nonce;
  std::string rawSealed;  // ciphertext and tag

  explicit Fixture(std::size_t bytes) {
    plaintext = document(bytes);
    // The key comes first because both requests below name its ID.
    keyID = result(send(Json{{"version", 1}, {"operation", "cryptoCreateKey"}, {"_nativeUserID", kUser}, {"id", kVault}}
                            .dump()))["keyID"];
    sealRequest = Json{{"version", 1},
                       {"operation", "cryptoSeal"},
                       {"_nativeUserID", kUser},
                       {"id", kVault},
                       {"keyID", keyID},
                       {"revision", 1},
                       {"timezone", "Europe/Warsaw"},
                       {"plaintext", common::base64_encode(plaintext)}}
                      .dump();
    // The open request needs an envelope made by the transport itself, so one seal runs here. Its
    // key, user, vault and revision are repeated in the open request.
    const std::string ciphertext = result(send(sealRequest))["ciphertext"];
    openRequest = Json{{"version", 1},
                       {"operation", "cryptoOpenDocument"},
                       {"_nativeUserID", kUser},
                       {"id", kVault},
                       {"keyID", keyID},
                       {"revision", 1},
                       {"ciphertext", ciphertext}}
                      .dump();
    // AES-256 takes a 32-byte key and GCM a 12-byte nonce. Both are drawn here, so the raw timings
    // hold no random number generation.
    rawKey = *crypto::random_bytes(32);
    nonce = *crypto::random_bytes(12);
    // BM_RawOpenBase64 must pass the same key, nonce and "bench" text, or GCM's tag check fails.
    rawSealed = *crypto::aes256gcm_seal(rawKey, nonce, plaintext, "bench");
  }
};

// The argument 1 stands for a decimal megabyte, 1,000,000 bytes, while 32 is counted in MiB and
// gives 33,554,432.
std::size_t sizeOf(std::int64_t arg) { return arg == 1 ? 1'000'000 : static_cast<std::size_t>(arg) * kMiB; }

Fixture& fixture(std::int64_t arg) {
  static std::map<std::int64_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[arg];
  // Built at the first use of a size and kept until the process ends, so later benchmarks and
  // repetitions reuse it. Map nodes do not move, so references handed out earlier stay valid when
  // another size is added.
  if (!slot) slot = std::make_unique<Fixture>(sizeOf(arg));
  return *slot;
}

void setBytes(benchmark::State& state, std::size_t bytes) {
  // Throughput counts plaintext bytes in all four benchmarks, not the larger base64 text that the
  // requests carry.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EntrySeal(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  // send blocks until the completion has run, so each iteration times a full round trip, including
  // the copy of the answer.
  for (auto _ : state) benchmark::DoNotOptimize(send(f.sealRequest));
  setBytes(state, f.plaintext.size());
}

void BM_EntryOpenDocument(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(send(f.openRequest));
  setBytes(state, f.plaintext.size());
}

void BM_RawSealBase64(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) {
    auto sealed = crypto::aes256gcm_seal(f.rawKey, f.nonce, f.plaintext, "bench");
    // Encoding is part of the timed work because the entry point also has to hand its bytes over
    // as text.
    benchmark::DoNotOptimize(common::base64_encode(*sealed));
  }
  setBytes(state, f.plaintext.size());
}

void BM_RawOpenBase64(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) {
    auto opened = crypto::aes256gcm_open(f.rawKey, f.nonce, f.rawSealed, "bench");
    benchmark::DoNotOptimize(common::base64_encode(*opened));
  }
  setBytes(state, f.plaintext.size());
}

// Three repetitions each; the ratios use the medians.
#define TRANSPORT_BENCH(name)         \
  BENCHMARK(name)                     \
      ->Arg(1)                        \
      ->Arg(32)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Repetitions(3)                \
      ->ReportAggregatesOnly(true)
// Real time matters here: send sleeps while it waits, and this thread's CPU time would leave out
// work done on other threads.
TRANSPORT_BENCH(BM_RawSealBase64);
TRANSPORT_BENCH(BM_EntrySeal);
TRANSPORT_BENCH(BM_RawOpenBase64);
TRANSPORT_BENCH(BM_EntryOpenDocument);


}  // namespace

int main(int argc, char** argv) {
  return tallowmere::bench::run_with_key_store(argc, argv, [](const tallowmere::bench::MedianReporter& ms) {
    std::printf("\nRatios (C entry time / AES-256-GCM + base64 time)\n");
    for (const char* size : {"1", "32"}) {
      const std::string suffix = std::string("/") + size;
      auto ratio = [&](const char* entry, const char* raw) {
        // Medians are looked up by benchmark name and argument, such as "BM_EntrySeal/32".
        const double e = ms[entry + suffix], r = ms[raw + suffix];
        // A pair is printed only when both medians are above zero, which also keeps the division
        // valid.
        if (e > 0 && r > 0) {
          // Adding 3 skips the "BM_" prefix. Medians of 30 ms for the entry and 20 ms for the raw
          // work print as 1.50x.
          std::printf("  %-7s %-18s %9.2f ms  vs %-14s %9.2f ms  = %6.2fx\n",
                      std::string(size) == "1" ? "1 MB" : "32 MiB", entry + 3, e, raw + 3, r, e / r);
        }
      };
      ratio("BM_EntrySeal", "BM_RawSealBase64");
      ratio("BM_EntryOpenDocument", "BM_RawOpenBase64");
    }
  });
}
