// Cost of sealing and opening a 32 MiB vault document on the synchronisation
// pass's road against the raw work underneath: AES-256-GCM plus base64 of the
// same bytes.
//
//   seal            the document as base64 in a cryptoSeal request, through
//                   the coordinator, the bridge and the transport's C entry;
//                   the sealed bytes decoded from the answer
//       vs  AES-256-GCM seal + base64 of the sealed bytes
//   open            the sealed bytes as base64 in a cryptoOpenDocument
//                   request, on the same road; the document decoded from the
//                   answer
//       vs  AES-256-GCM open + base64 of the opened bytes
//   seal document   Coordinator::seal as a pass calls it (the document read,
//                   given the vault's id and the snapshot instant, written
//                   again, then sealed as above), for comparison
//
// The key store is a private gnome-keyring on a session bus of its own. After
// the usual table it prints the ratios of the medians.
//
// Where the system hands out fresh pages dearly (in some virtual machines the
// first touch of a 43 MB buffer costs more than sealing it), the ratios mostly
// count the large buffers each road allocates. Keeping freed memory for reuse
// leaves the work itself:
//   GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295
//
//   sync_seal_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "bench_support.hpp"
#include "sync/generation.hpp"
#include "sync/icloud_bridge.hpp"
#include "sync/vault_coordinator.hpp"
#include "vault/database.hpp"
#include "vault/identity.hpp"

namespace {

namespace vc = tallowmere::vault_coordinator;
namespace vault = tallowmere::vault;
namespace crypto = tallowmere::crypto;
namespace common = tallowmere::common;
using Json = nlohmann::json;

constexpr const char* kUser = "5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c";
constexpr const char* kWorkspace = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kVault = "a1b2c3d4-e5f6-4789-8abc-def012345678";
// 32 MiB, less the room a pass's snapshot instant takes: the largest document it seals.
constexpr std::size_t kDocumentBytes = 32 * 1024 * 1024 - 1024;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "seal bench: %s\n", what.c_str());
  std::abort();
}

// A vault document of exactly `bytes` bytes.
std::string document(std::size_t bytes) {
  const std::string head = std::string(R"({"workspace":{"id":")") + kWorkspace +
                           R"(","timezone":"Europe/Warsaw"},"updatedAt":"2027-01-01T00:00:00.000Z","notes":")";
  const std::string tail = R"("})";
  std::string text = head;
  text.reserve(bytes);
  const std::string_view filler = "Zakup jednostek funduszu, rachunek maklerski IKE. ";
  while (text.size() + tail.size() < bytes) {
    text.append(filler.substr(0, std::min(filler.size(), bytes - tail.size() - text.size())));
  }
  return text + tail;
}

struct World {
  std::filesystem::path dir;
  std::unique_ptr<vault::NativeVaultState> state;
  std::optional<vc::Coordinator> coordinator;
  vc::Binding binding;
  std::string plaintext = document(kDocumentBytes);
  std::string ciphertext;  // base64 of the sealed document
  std::string rawKey, nonce, rawSealed;

  World() {
    char pattern[] = "/tmp/tallowmere-seal-bench-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "no scratch folder");
    dir = pattern;
    const std::string path = (dir / "vault.sqlite3").string();
    check(bool(vault::initialize_database(path)), "database");
    state = std::make_unique<vault::NativeVaultState>(path);
    check(bool(vault::unlock_private_vault(*state, kUser, tallowmere::SecretBytes(std::string_view("pass")))), "unlock");
    auto started = vc::Coordinator::start(*state, tallowmere::icloud_bridge::current_generation());
    check(bool(started), "session");
    coordinator.emplace(std::move(*started));
    auto key = coordinator->call(Json{{"operation", "cryptoCreateKey"}, {"id", kVault}});
    check(bool(key), "key: " + (key ? std::string() : key.error()));
    binding.vault_id = kVault;
    binding.key_id = (*key)["keyID"];
    binding.revision = 0;
    ciphertext = common::base64_encode(seal());
    rawKey = *crypto::random_bytes(32);
    nonce = *crypto::random_bytes(12);
    rawSealed = *crypto::aes256gcm_seal(rawKey, nonce, plaintext, "bench");
  }
  ~World() {
    coordinator.reset();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }

  // As Coordinator::seal sends the prepared document.
  std::string seal() {
    auto sealed = coordinator->call_bytes(
        Json{{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", binding.key_id}, {"revision", 1},
             {"timezone", "Europe/Warsaw"}},
        {"plaintext", plaintext, true}, "ciphertext", vc::kMaxSnapshotBytes);
    check(bool(sealed), "seal: " + (sealed ? std::string() : sealed.error()));
    return std::move(*sealed);
  }

  // As Coordinator::download opens the record's text.
  std::string open() {
    auto opened = coordinator->call_bytes(
        Json{{"operation", "cryptoOpenDocument"}, {"id", kVault}, {"keyID", binding.key_id}, {"revision", 1}},
        {"ciphertext", ciphertext, false}, "plaintext", vc::kMaxDocumentBytes);
    check(bool(opened) && opened->size() == plaintext.size(), "open: " + (opened ? std::string() : opened.error()));
    return std::move(*opened);
  }
};

World* made = nullptr;
World& world() {
  if (made == nullptr) made = new World;
  return *made;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocumentBytes));
}

void BM_Seal(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.seal());
  setBytes(state);
}

void BM_Open(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.open());
  setBytes(state);
}

void BM_SealDocument(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto sealed = w.coordinator->seal(w.binding, kWorkspace, w.plaintext, /*gate=*/false);
    check(bool(sealed), "seal document: " + (sealed ? std::string() : sealed.error()));
  }
  setBytes(state);
}

void BM_RawSealBase64(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto sealed = crypto::aes256gcm_seal(w.rawKey, w.nonce, w.plaintext, "bench");
    benchmark::DoNotOptimize(common::base64_encode(*sealed));
  }
  setBytes(state);
}

void BM_RawOpenBase64(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto opened = crypto::aes256gcm_open(w.rawKey, w.nonce, w.rawSealed, "bench");
    benchmark::DoNotOptimize(common::base64_encode(*opened));
  }
  setBytes(state);
}

// Five repetitions each; the ratios use the medians.
#define SEAL_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true)
SEAL_BENCH(BM_RawSealBase64);
SEAL_BENCH(BM_Seal);
SEAL_BENCH(BM_RawOpenBase64);
SEAL_BENCH(BM_Open);
SEAL_BENCH(BM_SealDocument);


}  // namespace

int main(int argc, char** argv) {
  return tallowmere::bench::run_with_key_store(
      argc, argv,
      [](const tallowmere::bench::MedianReporter& ms) {
        std::printf("\nRatios (medians, 32 MiB document: sync road time / AES-256-GCM + base64 time)\n");
        const auto ratio = [&](const char* road, const char* raw) {
          const double r = ms[road], b = ms[raw];
          if (r > 0 && b > 0) std::printf("  %-16s %9.1f ms  vs %-16s %9.1f ms  = %5.2fx\n", road + 3, r, raw + 3, b, r / b);
        };
        ratio("BM_Seal", "BM_RawSealBase64");
        ratio("BM_Open", "BM_RawOpenBase64");
        ratio("BM_SealDocument", "BM_RawSealBase64");
      },
      [] { delete made; });
}
