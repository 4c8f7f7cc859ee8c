// Cost of a synchronisation pass of a 30 MB vault document against the bare
// work it cannot avoid: sealing the document and uploading the sealed bytes
// once, both through the same bridge and transport to the stand-in's record
// store.
//
//   publish pass    local write, then a pass: status, head, read and
//                   open the local row, gate, seal, reserve, publish, check
//                   the answer, acknowledge
//   download pass   the binding frozen, then a pass: status, head, read,
//                   open, gate, identity, store the re-encrypted document
//       vs  seal + upload   cryptoSeal, then one publish of the sealed bytes
//                           to a vault of its own
//
// The key store is a private gnome-keyring on a session bus of its own; the
// stand-in runs with its test switches for the account. After the usual
// table it prints the ratios.
//
//   sync_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "cloud_stand_in.hpp"
#include "common/base64.hpp"
#include "bench_support.hpp"
#include "sync/commands.hpp"
#include "sync/generation.hpp"
#include "sync/vault_coordinator.hpp"
#include "sync/vault_sync.hpp"
#include "vault/database.hpp"
#include "vault/documents.hpp"
#include "vault/identity.hpp"

namespace {

namespace vc = tallowmere::vault_coordinator;
namespace vault = tallowmere::vault;
using Json = nlohmann::json;

constexpr const char* kUser = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
constexpr const char* kWorkspace = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// The filler stays under this size, which leaves about 3.5 MB below kMaxDocumentBytes (33,554,432)
// for the other members. As base64, 30,000,000 bytes become 40,000,000, still below
// kMaxRequestBytes.
constexpr std::size_t kDocumentBytes = 30'000'000;

// Aborts in every build type, so no timing is reported after a failed step; no destructor runs
// then and the scratch folder stays behind. Callers build `what` even when `ok` holds, hence their
// ternaries, which ask for error() only on a failed result.
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "sync bench: %s\n", what.c_str());
  std::abort();
}

// A document of about kDocumentBytes that passes the sync document gate.
Json document(const std::string& updated_at) {
  Json doc{{"version", 1},
           {"updatedAt", updated_at},
           {"workspace", {{"id", kWorkspace}, {"name", "Bench"}, {"baseCurrency", "PLN"}, {"timezone", "Europe/Warsaw"}}},
           {"firePlan", Json::object()},
           {"cashAssetClass", "CASH"},
           {"portfolios", Json::array()},
           {"accounts", Json::array()},
           {"assetClasses", Json::array()},
           {"propertyTypes", Json::array()},
           {"transactions", Json::array()},
           {"properties", Json::array()},
           {"benchmarks", Json::array()}};
  std::string notes;
  // 50 ASCII bytes with nothing JSON must escape, so the text keeps its length when dumped. The
  // comparison is strict: the loop stops after 599,999 copies, at 29,999,950 bytes.
  const std::string_view filler = "Zakup jednostek funduszu, rachunek maklerski IKE. ";
  while (notes.size() + filler.size() < kDocumentBytes) notes.append(filler);
  doc["notes"] = std::move(notes);
  return doc;
}

// State shared by the three benchmarks. They leave it ready for one another: the local revision,
// the binding and the baseline vault's revision carry over between repetitions.
struct World {
  std::filesystem::path dir;
  std::unique_ptr<tallowmere::icloud::testing::StandIn> cloud;
  std::unique_ptr<vault::NativeVaultState> state;
  // The updatedAt of the local document the next edit replaces; it must follow the stored
  // document, since edit() passes it to the write as the version it starts from.
  std::string revision = "2027-01-01T00:00:00.000Z";
  // Starts at 1 because 0 would give the first edit the same timestamp as the document the
  // constructor writes.
  int edits = 1;
  // The baseline's own vault.
  std::string baseVault, baseKey, baseZone, baseDevice, baseAccount;
  // The revision the baseline vault holds in the cloud; 1 matches the snapshot sealed for its
  // creation.
  std::int64_t baseRevision = 1;

  World() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tallowmere-sync-bench-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "no scratch folder");
    dir = pattern;
    cloud = std::make_unique<tallowmere::icloud::testing::StandIn>();
    cloud->addAccount("_x-record", "x@example.com", "token-x");
    const Json secret{{"address", cloud->url()}, {"token", "token-x"}};
    const auto run =
        tallowmere::icloud::testing::runProgram({"secret-tool", "store", "--label=Cloud account", "service", "com.brannoway.icloud-account"},
                                                {}, secret.dump());
    check(run.status == 0, "cannot sign in");
    const std::string path = (dir / "vault.sqlite3").string();
    check(bool(vault::initialize_database(path)), "database");
    state = std::make_unique<vault::NativeVaultState>(path);
    check(bool(vault::unlock_private_vault(*state, kUser, tallowmere::SecretBytes(std::string_view("pass")))), "unlock");
    check(bool(vault::private_vault_write(*state, document(revision), std::nullopt)), "first write");
    auto bound = vc::bind_workspace_for_tests(*state, kWorkspace);
    check(bool(bound), "bind: " + (bound ? std::string() : bound.error()));
    baseAccount = (*bound)["account"];
    baseDevice = (*bound)["device"];

    // The generation is read after the unlock, which advances it; a value captured earlier would
    // be refused as a changed session.
    auto coordinator = vc::Coordinator::start(*state, tallowmere::icloud_bridge::current_generation());
    check(bool(coordinator), "session");
    // A separate vault keeps the baseline's uploads from moving the revision that the measured
    // passes compare with their binding.
    baseVault = "00000000-0000-4000-8000-0000000000b1";
    // The key has to exist before the create request below, whose ciphertext is made by sealed()
    // from baseVault and baseKey.
    auto key = coordinator->call(Json{{"operation", "cryptoCreateKey"}, {"id", baseVault}});
    check(bool(key), "baseline key");
    baseKey = (*key)["keyID"];
    auto created = coordinator->call(Json{{"operation", "create"}, {"id", baseVault}, {"device", baseDevice},
                                          {"ciphertext", sealed(*coordinator, 1)}});
    check(bool(created), "baseline vault: " + (created ? std::string() : created.error()));
    baseZone = (*created)["zone"];
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~World() {
    cloud.reset();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }

  // Seals the document of the current local revision under the baseline's key. The caller picks
  // the revision number to seal for: 1 at creation, afterwards one more than the cloud holds.
  std::string sealed(vc::Coordinator& coordinator, std::int64_t revision_number) {
    const std::string plain = document(revision).dump();
    auto answer = coordinator.call(Json{{"operation", "cryptoSeal"},
                                        {"id", baseVault},
                                        {"keyID", baseKey},
                                        {"revision", revision_number},
                                        {"timezone", "Europe/Warsaw"},
                                        {"plaintext", tallowmere::common::base64_encode(plain)}});
    check(bool(answer), "seal: " + (answer ? std::string() : answer.error()));
    return (*answer)["ciphertext"];
  }

  // A new local revision of the document.
  void edit() {
    char next[32];
    // Minutes and seconds come from the counter: edit 75 gives 00:01:15. Stamps stay distinct and
    // ascending for the first 3,599 edits.
    std::snprintf(next, sizeof next, "2027-01-01T00:%02d:%02d.000Z", (edits / 60) % 60, edits % 60);
    ++edits;
    std::string after = next;
    auto written = vault::private_vault_write(*state, document(after), revision);
    check(bool(written), "write: " + (written ? std::string() : written.error()));
    revision = after;
  }

  // Reads the generation afresh for each pass, so an advance between two passes does not get the
  // next one refused.
  vc::SyncResult pass() {
    auto result = vc::synchronize(*state, kWorkspace, tallowmere::icloud_bridge::current_generation(), false);
    check(bool(result), "pass: " + (result ? std::string() : result.error()));
    return *result;
  }

  void freeze() {
    auto db = state->connection();
    // The && keeps *db from being touched when the connection failed.
    check(bool(db) && bool(tallowmere::vault_sync::suspend(*db, kWorkspace, kUser)), "freeze");
    auto stored = tallowmere::vault_sync::binding(*db, kWorkspace, kUser);
    check(bool(stored) && stored->has_value(), "binding");
    // The binding's synced version becomes the base for later edits.
    revision = (**stored).synced_local_version;
  }
};

// Made on first use, inside the key store session that main sets up; a static object would be
// built before main, with no key store to sign in to.
World* made = nullptr;
World& world() {
  if (made == nullptr) made = new World;
  return *made;
}

void BM_PublishPass(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration needs a new revision, or the pass would have nothing to publish and the
    // check below would abort. Building and writing it is kept out of the timing.
    w.edit();
    state.ResumeTiming();
    {
      const auto result = w.pass();
      check(result.state == "PUBLISHED", "not published: " + result.state);
    }
  }
}

void BM_DownloadPass(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.freeze();
    state.ResumeTiming();
    check(w.pass().state == "DOWNLOADED", "not downloaded");
  }
  // Back to editing for any later run.
  auto taken = vc::synchronize(*w.state, kWorkspace, tallowmere::icloud_bridge::current_generation(), true);
  // The takeover runs after the timed loop, once per repetition, and makes this device the editor
  // again.
  check(bool(taken), "takeover");
}

void BM_SealAndUpload(benchmark::State& state) {
  World& w = world();
  auto coordinator = vc::Coordinator::start(*w.state, tallowmere::icloud_bridge::current_generation());
  check(bool(coordinator), "session");
  for (auto _ : state) {
    // Sealed for the revision the publish will create, while the request names the one it
    // replaces: with baseRevision 1, the text is sealed as 2.
    const std::string ciphertext = w.sealed(*coordinator, w.baseRevision + 1);
    auto published = coordinator->call(Json{{"operation", "publish"},
                                            {"zone", w.baseZone},
                                            {"device", w.baseDevice},
                                            {"epoch", 1},
                                            {"revision", w.baseRevision},
                                            {"ciphertext", ciphertext}});
    check(bool(published), "upload: " + (published ? std::string() : published.error()));
    // Advanced only after a successful upload and kept in the world, so the next repetition
    // continues the sequence: 3 repetitions of 2 iterations take it from 1 to 7.
    ++w.baseRevision;
  }
}

// Real time is used because the calling thread blocks while the transport works on other threads,
// which its CPU time would miss. The fixed count means six 30 MB rounds per benchmark.
#define SYNC_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true)
SYNC_BENCH(BM_SealAndUpload);
SYNC_BENCH(BM_PublishPass);
SYNC_BENCH(BM_DownloadPass);


}  // namespace

int main(int argc, char** argv) {
  return tallowmere::bench::run_with_key_store(
      argc, argv,
      [](const tallowmere::bench::MedianReporter& ms) {
        const double base = ms["BM_SealAndUpload"];
        std::printf("\nRatios (pass time / seal + one upload of the bytes, %.0f MB document)\n", kDocumentBytes / 1e6);
        for (const char* name : {"BM_PublishPass", "BM_DownloadPass"}) {
          const double t = ms[name];
          // A filtered run may lack a median, so a line is printed only when both are above zero.
          // `name + 3` drops the "BM_" prefix; 2400 ms against 800 ms prints 3.00x.
          if (t > 0 && base > 0) std::printf("  %-16s %9.1f ms  vs %9.1f ms  = %5.2fx\n", name + 3, t, base, t / base);
        }
      },
      [] { delete made; });
}
