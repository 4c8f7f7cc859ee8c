// Cost of the vault's document roads against the raw primitives they are
// built from, on this machine:
//
//   raw write road  (private_vault_write_raw: scan, seal, guarded upsert)
//       vs  AES-256-GCM seal + a plain SQLite upsert of the same bytes
//   raw read road   (private_vault_read_raw: select, open, UTF-8 check)
//       vs  a plain SQLite select + AES-256-GCM open of the same bytes
//   JSON road       (private_vault_write / private_vault_read) and, apart,
//       the parse and canonical re-serialisation of the document in MB/s
//
// for a 1 MB and a 30 MB document. After the usual table it prints the ratios.
//
//   vault_bench [--benchmark_filter=...] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "common/crypto.hpp"
#include "common/sqlite.hpp"
#include "vault/database.hpp"
#include "vault/documents.hpp"
#include "vault/identity.hpp"
#include "vault/json_text.hpp"
#include "vault/state.hpp"

namespace {

namespace fs = std::filesystem;
namespace vault = tallowmere::vault;
namespace crypto = tallowmere::crypto;
using nlohmann::json;

// Times the vault's document operations beside bare sealing and SQLite work, then prints how much
// slower the former are. A benchmark reads its size in MiB from `range(0)` and fetches shared,
// lazily built data before its timed loop, so set-up stays out of the figures. Both sides handle
// the same text under the same key, which makes their times comparable. The primitives' databases
// live in the vault fixture's directory, so the fixture must exist before them. Results reach
// `main` by benchmark name through the recording reporter, so registration, name trimming and
// lookup have to agree.
constexpr std::size_t kMiB = 1024 * 1024;

// A vault-like document of about `megabytes` MiB in its canonical text.
json make_document(std::size_t megabytes) {
  // The workspace id and `updatedAt` here are repeated as literals in the benchmarks below. The
  // write benchmarks expect exactly this revision and the reads ask for exactly this id, so change
  // them together.
  json doc = {{"version", 1},
              {"updatedAt", "2026-12-16T10:00:00.000Z"},
              {"workspace", {{"id", "bench-workspace"}, {"name", "Household"}, {"baseCurrency", "PLN"}}},
              {"transactions", json::array()}};
  auto& transactions = doc["transactions"];
  const std::size_t target = megabytes * kMiB;
  std::size_t size = 0;
  // Only the rows count towards the target, each with one byte for its comma, and the loop ends
  // with the row that reaches it. The canonical text differs a little from this sum: row 4 has
  // quantity 2.0, which `dump` writes as `2.0` and the canonical form as `2`.
  for (std::size_t i = 0; size < target; ++i) {
    // Rows mix strings, whole and fractional numbers and non-ASCII text, so number formatting and
    // UTF-8 handling both have work to do. Quantity moves in eighths from 1.5 (i % 100 = 0) to
    // 13.875 (i % 100 = 99).
    json row = {{"id", "tx-" + std::to_string(i) + "-6f1c2e9a-45b7-4c1d-9a8e"},
                {"accountId", "acc-" + std::to_string(i % 17)},
                {"type", i % 3 == 0 ? "BUY" : "DEPOSIT"},
                {"occurredAt", "2025-03-14T09:26:53.589Z"},
                {"quantity", 1.5 + static_cast<double>(i % 100) / 8},
                {"price", "123.4567"},
                {"amountBase", static_cast<double>(i) * 0.01},
                {"note", "Zakup jednostek — rachunek maklerski"}};
    size += row.dump().size() + 1;
    transactions.push_back(std::move(row));
  }
  return doc;
}

// A real vault on disk with one unlocked user and one stored document. The constructor aborts on a
// failed step, because no figure would mean anything without the stored row.
struct Fixture {
  fs::path dir;
  std::string path;
  std::unique_ptr<vault::NativeVaultState> state;
  std::string text;  // the document's canonical text
  json document;
  tallowmere::SecretBytes key;

  explicit Fixture(std::size_t megabytes) {
    dir = fs::temp_directory_path() / ("tallowmere-vault-bench-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(megabytes));
    // A directory left by an earlier process with the same id would still hold a document, and the
    // creating write below would then find its row taken.
    fs::remove_all(dir);
    path = (dir / vault::kDatabaseFileName).string();
    // This also creates the directory itself, and it has to run before the state opens any
    // connection to the file.
    if (!vault::initialize_database(path)) std::abort();
    state = std::make_unique<vault::NativeVaultState>(path);
    // The password is not empty, so the new identity gets a key and documents are stored sealed.
    // With an empty one the session would have no key for the clone below. The costly key
    // derivation happens here, once, outside any timed loop.
    if (!vault::unlock_private_vault(*state, "bench-user", tallowmere::SecretBytes(std::string_view("pw")))) {
      std::abort();
    }
    document = make_document(megabytes);
    text = *vault::canonical_json(document);
    // No expected revision is sent, so this write creates the row. The timed writes send one and
    // overwrite it.
    if (!vault::private_vault_write_raw(*state, text, true, {{"x-tallowmere-workspace-id", "bench-workspace"}})) {
      std::abort();
    }
    // The session copy returned here is a temporary that wipes its key when dropped, so the
    // fixture keeps a clone of its own for the primitives.
    key = state->active_key()->key->clone();
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture(std::size_t megabytes) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  // The map holds pointers, so a returned `Fixture&` stays valid when another size is added. A
  // size that the filter leaves out is never built.
  auto& slot = fixtures[megabytes];
  if (!slot) slot = std::make_unique<Fixture>(megabytes);
  return *slot;
}

// The primitives' own database: same file policy, one long-lived connection.
struct PlainTable {
  tallowmere::sqlite::Database db;
  tallowmere::sqlite::Statement upsert;
  tallowmere::sqlite::Statement select;
  explicit PlainTable(const std::string& path) {
    db = *vault::open_connection(path, true);
    (void)db.exec("PRAGMA journal_mode = WAL");
    (void)db.exec("CREATE TABLE IF NOT EXISTS plain (id TEXT PRIMARY KEY, nonce BLOB, data BLOB, rev TEXT)");
    // The first run inserts the row and later runs replace it, so the table stays at one row
    // however many iterations there are.
    upsert = *db.prepare(
        "INSERT INTO plain (id, nonce, data, rev) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET nonce = excluded.nonce, data = excluded.data, rev = excluded.rev");
    // The column order matters to the readers: blob 0 is the nonce and blob 1 the sealed data.
    select = *db.prepare("SELECT nonce, data FROM plain WHERE id = ?1");
  }
  // Stores the fixture's document sealed, as the vault row holds it.
  void seed(const Fixture& f) {
    auto nonce = crypto::random_bytes(12);
    // The last argument is the associated data, user id, colon, workspace id, in the form the
    // vault uses. Opening must pass the same string, or the tag check fails.
    auto sealed = crypto::aes256gcm_seal(f.key.view(), *nonce, f.text, "bench-user:bench-workspace");
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    upsert.reset();
    upsert.bind_text(1, "bench-workspace").bind_blob(2, *nonce).bind_blob_in_place(3, *sealed).bind_text(4, "t");
    if (!upsert.run()) std::abort();
  }
};

// Callers fetch the fixture first, so the fixtures' map is constructed before this one and
// destroyed after it. At exit the connections therefore close before the fixture removes the
// directory holding their files.
PlainTable& plain(std::size_t megabytes) {
  static std::map<std::size_t, std::unique_ptr<PlainTable>> tables;
  auto& slot = tables[megabytes];
  if (!slot) {
    slot = std::make_unique<PlainTable>((fixture(megabytes).dir / "plain.sqlite3").string());
    // Seeding gives the select benchmark a row even when a filter leaves the upsert benchmark out.
    slot->seed(fixture(megabytes));
  }
  return *slot;
}

// Callers pass the size of the plain canonical text, also for sealed or parsed forms, so all
// throughputs share one base.
void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// ---------------------------------------------------------------- primitives

void BM_PrimitiveSealAndUpsert(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  auto& table = plain(state.range(0));
  for (auto _ : state) {
    // A fresh nonce is drawn inside the timed loop, since the vault's sealing draws one for each
    // write too.
    auto nonce = crypto::random_bytes(12);
    auto sealed = crypto::aes256gcm_seal(f.key.view(), *nonce, f.text, "bench-user:bench-workspace");
    table.upsert.reset();
    table.upsert.bind_text(1, "bench-workspace").bind_blob(2, *nonce).bind_blob_in_place(3, *sealed).bind_text(4, "t");
    if (!table.upsert.run()) state.SkipWithError("upsert failed");
  }
  set_bytes(state, f.text.size());
}

void BM_PrimitiveSelectAndOpen(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  auto& table = plain(state.range(0));
  for (auto _ : state) {
    table.select.reset();
    table.select.bind_text(1, "bench-workspace");
    if (!*table.select.step()) state.SkipWithError("no row");
    // The column data belongs to the statement and lasts until its next step or reset, so it is
    // opened before the loop comes round.
    auto opened = crypto::aes256gcm_open(f.key.view(), table.select.column_blob(0), table.select.column_blob(1),
                                         "bench-user:bench-workspace");
    benchmark::DoNotOptimize(opened);
  }
  set_bytes(state, f.text.size());
}

// The same primitives under the store's connection policy: a connection is
// opened for the one statement and closed after it (cold page cache, and the
// write-ahead log set up and folded back when it is the only connection).
// The primitives' database used a connection at a time (no other connection
// open, as for the store), seeded with the sealed document.
const std::string& per_connection_path(std::size_t megabytes) {
  static std::map<std::size_t, std::string> paths;
  auto& path = paths[megabytes];
  // An empty path marks a size whose database has not been seeded yet.
  if (path.empty()) {
    path = (fixture(megabytes).dir / "plain-per-connection.sqlite3").string();
    // The table is a temporary, so its connection closes at the end of this statement and each
    // timed open finds no other connection.
    PlainTable(path).seed(fixture(megabytes));
  }
  return path;
}

void BM_PrimitiveSealAndUpsertPerConnection(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  const std::string& path = per_connection_path(state.range(0));
  for (auto _ : state) {
    auto nonce = crypto::random_bytes(12);
    auto sealed = crypto::aes256gcm_seal(f.key.view(), *nonce, f.text, "bench-user:bench-workspace");
    // Connection and statement are local to the loop body, so preparing the statement and closing
    // both are part of the measured time.
    auto db = vault::open_connection(path, true);
    auto upsert = db->prepare(
        "INSERT INTO plain (id, nonce, data, rev) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET nonce = excluded.nonce, data = excluded.data, rev = excluded.rev");
    upsert->bind_text(1, "bench-workspace").bind_blob(2, *nonce).bind_blob_in_place(3, *sealed).bind_text(4, "t");
    if (!upsert->run()) state.SkipWithError("upsert failed");
  }
  set_bytes(state, f.text.size());
}

void BM_PrimitiveSelectAndOpenPerConnection(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  const std::string& path = per_connection_path(state.range(0));
  for (auto _ : state) {
    auto db = vault::open_connection(path, true);
    auto select = db->prepare("SELECT nonce, data FROM plain WHERE id = ?1");
    select->bind_text(1, "bench-workspace");
    if (!*select->step()) state.SkipWithError("no row");
    auto opened = crypto::aes256gcm_open(f.key.view(), select->column_blob(0), select->column_blob(1),
                                         "bench-user:bench-workspace");
    benchmark::DoNotOptimize(opened);
  }
  set_bytes(state, f.text.size());
}

// ---------------------------------------------------------------- roads

void BM_RawWriteRoad(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  // The expected revision equals the document's own `updatedAt`. Each write stores that same
  // revision again, so the guard matches on every iteration.
  const vault::HeaderMap headers = {{"x-tallowmere-workspace-id", "bench-workspace"},
                                    {"x-tallowmere-expected-updated-at", "2026-12-16T10:00:00.000Z"}};
  for (auto _ : state) {
    auto result = vault::private_vault_write_raw(*f.state, f.text, true, headers);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  set_bytes(state, f.text.size());
}

void BM_RawReadRoad(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) {
    auto bytes = vault::private_vault_read_raw(*f.state, "bench-workspace");
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes);
  }
  set_bytes(state, f.text.size());
}

void BM_JsonWriteRoad(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  const std::optional<std::string> expected = "2026-12-16T10:00:00.000Z";
  for (auto _ : state) {
    // The document is passed as an already built tree, so this time leaves out parsing, which is
    // measured apart.
    auto result = vault::private_vault_write(*f.state, f.document, expected);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  set_bytes(state, f.text.size());
}

void BM_JsonReadRoad(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) {
    auto text = vault::private_vault_read(*f.state, "bench-workspace");
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state, f.text.size());
}

// The JSON road's own work besides the store: the argument parse (done by the
// command bridge) and the canonical re-serialisation.
void BM_JsonParse(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  // The parsed tree is a temporary destroyed in the same statement, so the figure includes freeing
  // it.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(f.text));
  set_bytes(state, f.text.size());
}

void BM_JsonCanonicalSerialise(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vault::canonical_json(f.document));
  set_bytes(state, f.text.size());
}

// The raw road's validating scan, for reference.
void BM_RawScan(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vault::scan_document(f.text));
  set_bytes(state, f.text.size());
}

// Three repetitions each; the ratios use the medians.
#define VAULT_BENCH(name)                                                                          \
  BENCHMARK(name)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3) \
      ->ReportAggregatesOnly(true)
// The sizes 1 and 30 and the real-time suffix become part of each benchmark's name, which `main`
// spells out again for its lookups. Wall time is used because waiting for the disk would not show
// up in CPU time.
VAULT_BENCH(BM_PrimitiveSealAndUpsert);
VAULT_BENCH(BM_PrimitiveSelectAndOpen);
VAULT_BENCH(BM_PrimitiveSealAndUpsertPerConnection);
VAULT_BENCH(BM_PrimitiveSelectAndOpenPerConnection);
VAULT_BENCH(BM_RawWriteRoad);
VAULT_BENCH(BM_RawReadRoad);
VAULT_BENCH(BM_JsonWriteRoad);
VAULT_BENCH(BM_JsonReadRoad);
VAULT_BENCH(BM_JsonParse);
VAULT_BENCH(BM_JsonCanonicalSerialise);
VAULT_BENCH(BM_RawScan);

// Keeps each run's time per iteration (ms) and throughput, keyed by name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double ms = 0;
    double mib_per_s = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class still prints the usual table; the recording is added to it.
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      std::string name = run.run_name.str();  // without the "/repeats:N" part
      if (const auto at = name.find("/repeats:"); at != std::string::npos) {
        // Cuts the repetition part out of the middle: `BM_RawReadRoad/30/repeats:3/real_time`
        // becomes `BM_RawReadRoad/30/real_time`. With no slash after it, the erase runs to the end
        // of the name.
        name.erase(at, name.find('/', at + 1) - at);
      }
      // A median replaces whatever is stored under its name. A single run is taken only while
      // nothing is stored, and other aggregates such as mean and deviation are dropped.
      if (!median && (run.run_type != Run::RT_Iteration || results.count(name))) continue;
      Figures figures;
      // The value comes in the benchmark's own time unit, so it is in milliseconds only because
      // every registration asks for that unit.
      figures.ms = run.GetAdjustedRealTime();
      const auto bytes = run.counters.find("bytes_per_second");
      // 30 MiB handled in half a second is 62,914,560 bytes per second and is recorded as 60.
      if (bytes != run.counters.end()) figures.mib_per_s = bytes->second.value / kMiB;
      results[name] = figures;
    }
  }
  std::map<std::string, Figures> results;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialisation has already removed the flags it knows, so whatever remains is a mistyped
  // argument and ends the run before any fixture is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ms = [&](const std::string& name) {
    auto it = reporter.results.find(name);
    // Zero stands for a benchmark that was filtered out or failed; `ratio` then prints no line,
    // which also keeps it from dividing by zero.
    return it == reporter.results.end() ? 0.0 : it->second.ms;
  };
  std::printf("\nRatios (road time / primitives time; target for the raw road: below 2.00x)\n");
  std::printf("  primitives on one kept connection, and on a connection per operation as the store opens them\n");
  for (const char* size : {"1", "30"}) {
    const std::string suffix = std::string("/") + size + "/real_time";
    auto ratio = [&](const char* road, const char* primitive) {
      // A road at 90 ms against primitives at 60 ms prints as 1.50x. The `+ 3` in the output skips
      // the `BM_` prefix.
      const double r = ms(road + suffix), p = ms(primitive + suffix);
      if (r > 0 && p > 0) {
        std::printf("  %2s MB  %-13s %8.2f ms  vs %-37s %8.2f ms  = %5.2fx\n", size, road + 3, r, primitive + 3,
                    p, r / p);
      }
    };
    for (const char* writes : {"BM_PrimitiveSealAndUpsert", "BM_PrimitiveSealAndUpsertPerConnection"}) {
      ratio("BM_RawWriteRoad", writes);
      ratio("BM_JsonWriteRoad", writes);
    }
    for (const char* reads : {"BM_PrimitiveSelectAndOpen", "BM_PrimitiveSelectAndOpenPerConnection"}) {
      ratio("BM_RawReadRoad", reads);
      ratio("BM_JsonReadRoad", reads);
    }
  }
  std::printf("\nJSON road's own work (MB/s)\n");
  for (const char* size : {"1", "30"}) {
    for (const char* name : {"BM_JsonParse", "BM_JsonCanonicalSerialise", "BM_RawScan"}) {
      auto it = reporter.results.find(std::string(name) + "/" + size + "/real_time");
      if (it != reporter.results.end()) {
        std::printf("  %2s MB  %-24s %8.1f MB/s\n", size, name + 3, it->second.mib_per_s);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
