// Synchronisation passes end to end: each device is the probe on a home of
// its own (data folder, session bus, key store with its device identity and
// cloud sign-in), talking to the stand-in's record store through the real
// transport. Devices A and B are signed in to account X, C to account Y.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "../icloud/cloud_stand_in.hpp"
#include "probe_client.hpp"

namespace {

using Json = nlohmann::json;
using tallowmere::icloud::testing::runProgram;
using tallowmere::icloud::testing::StandIn;
namespace fs = std::filesystem;

constexpr const char* kUser = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
constexpr const char* kReader = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr const char* kWorkspace = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A workspace document that passes the sync document gate; `note` names the
// one portfolio so a device's content can be told apart.
Json document(const std::string& note, const std::string& updated_at) {
  return Json{{"version", 1},
              {"updatedAt", updated_at},
              {"workspace",
               {{"id", kWorkspace}, {"name", "Vault"}, {"baseCurrency", "PLN"}, {"timezone", "Europe/Warsaw"}}},
              {"firePlan", Json::object()},
              {"cashAssetClass", "CASH"},
              {"portfolios", Json::array({{{"id", "p1"}, {"name", note}}})},
              {"accounts", Json::array()},
              {"assetClasses", Json::array()},
              {"propertyTypes", Json::array()},
              {"transactions", Json::array()},
              {"properties", Json::array()},
              {"benchmarks", Json::array()}};
}

// A document of a few megabytes that passes the sync document gate, with
// what a faulty sealing, base64 or re-encoding step would spoil: people,
// portfolios and accounts named outside ASCII, thousands of transactions
// whose amounts are decimal texts with ten fraction digits, sales that
// allocate earlier purchases (nested arrays), balance positions with their
// snapshots and a property they finance.
Json rich(const std::string& note, const std::string& updated_at) {
  Json doc = document(note, updated_at);
  doc["workspace"]["name"] = "Rodzina Wiśniewskich – żółć, 家計";
  doc["workspace"]["valueFormatSettings"] = {{"numberStyle", "SPACE_COMMA"}, {"currencyDisplay", "SYMBOL"}};
  doc["people"] = Json::array({{{"id", "person-1"}, {"name", "Zoë Łukasiewicz"}}, {{"id", "person-2"}, {"name", "Ñandú Øster"}}});
  doc["portfolios"].push_back({{"id", "p2"}, {"name", "Emerytura – IKE/IKZE"}});
  doc["portfolios"].push_back({{"id", "p3"}, {"name", "Криптовалюты"}});
  doc["assetClasses"] = Json::array({{{"id", "ac-1"}, {"name", "Akcje – świat"}}, {{"id", "ac-2"}, {"name", "Obligacje"}}});
  doc["propertyTypes"] = Json::array({{{"id", "pt-1"}, {"name", "Mieszkanie"}}});
  constexpr int kAccounts = 24;
  const char* currencies[] = {"PLN", "EUR", "USD"};
  for (int a = 0; a < kAccounts; ++a) {
    Json account{{"id", "acc-" + std::to_string(a)},
                 {"portfolioId", "p" + std::to_string(1 + a % 3)},
                 {"ownerPersonId", a % 4 == 3 ? Json(nullptr) : Json("person-" + std::to_string(1 + a % 2))},
                 {"name", "Rachunek " + std::to_string(a) + " – dom maklerski «Łódź»"},
                 {"currency", currencies[a % 3]},
                 {"accountType", a % 5 == 0 ? "IKE" : "STANDARD"}};
    doc["accounts"].push_back(std::move(account));
  }
  auto decimal = [](long whole, long fraction) {
    std::string digits = std::to_string(fraction % 10'000'000'000L);
    return std::to_string(whole) + "." + std::string(10 - digits.size(), '0') + digits;
  };
  constexpr int kTransactions = 6000;
  for (int i = 0; i < kTransactions; ++i) {
    const bool sale = i >= 2 * kAccounts && i % 10 == 0;
    Json tx{{"id", "tx-" + std::to_string(i)},
            {"accountId", "acc-" + std::to_string(i % kAccounts)},
            {"type", sale ? "SELL" : "BUY"},
            {"occurredAt", "20" + std::to_string(20 + i % 7) + "-0" + std::to_string(1 + i % 9) + "-1" +
                               std::to_string(i % 10) + "T09:30:00.000Z"},
            {"quantity", decimal(1 + i % 97, 1234567891L * (i + 1))},
            {"price", decimal(100 + i, 9876543211L * (i + 7))},
            {"amount", "-" + decimal(1000 + 13L * i, 3141592653L * (i + 3))},
            {"commission", decimal(i % 19, 2718281828L * (i + 5))},
            {"currency", currencies[i % 3]},
            {"exchangeCode", "WSE"},
            {"ticker", i % 2 ? "PKN" : "CDR"},
            {"name", i % 2 ? "Orlen – akcje zwykłe" : "CD Projekt – ‘Wiedźmin’"},
            {"tags", Json::array({"rok-" + std::to_string(2020 + i % 7), Json::array({i % 3, i % 5})})}};
    if (sale) {
      tx["saleAllocations"] = Json::array(
          {{{"purchaseTransactionId", "tx-" + std::to_string(i - kAccounts)}, {"quantity", decimal(0, 1234567891L)}},
           {{"purchaseTransactionId", "tx-" + std::to_string(i - 2 * kAccounts)}, {"quantity", "0.0000000001"}}});
    }
    doc["transactions"].push_back(std::move(tx));
  }
  doc["balancePositions"] = Json::array();
  doc["balanceSnapshots"] = Json::array();
  for (int b = 0; b < 40; ++b) {
    doc["balancePositions"].push_back({{"id", "bp-" + std::to_string(b)},
                                       {"accountId", "acc-" + std::to_string(b % kAccounts)},
                                       {"name", "Kredyt hipoteczny nr " + std::to_string(b) + " – €"},
                                       {"linkedPositionId", b > 0 ? Json("bp-" + std::to_string(b - 1)) : Json(nullptr)}});
    for (int m = 0; m < 12; ++m)
      doc["balanceSnapshots"].push_back({{"id", "bs-" + std::to_string(b) + "-" + std::to_string(m)},
                                         {"accountId", "acc-" + std::to_string(b % kAccounts)},
                                         {"positionId", "bp-" + std::to_string(b)},
                                         {"date", "2026-" + std::string(m < 9 ? "0" : "") + std::to_string(m + 1) + "-28"},
                                         {"amount", "-" + decimal(250000 - 1000 * m, 1111111111L * (b + m + 1))}});
  }
  doc["properties"] = Json::array({{{"id", "prop-1"},
                                    {"propertyTypeId", "pt-1"},
                                    {"name", "Kraków – Kazimierz, ul. Józefa"},
                                    {"value", "875000.0000000001"},
                                    {"financing", Json::array({{{"positionId", "bp-0"}, {"share", "0.5000000000"}},
                                                               {{"positionId", "bp-1"}, {"share", "0.4999999999"}}})}}});
  doc["history"] = {{"rows", Json::array({Json::array({"2026-01-31", "1234567.8901234567"}),
                                          Json::array({"2026-02-28", "1234568.0000000001"})})}};
  return doc;
}

// The document apart from what each device sets for itself.
Json content(Json doc) {
  doc.erase("updatedAt");
  doc.erase("syncSnapshotAsOf");
  return doc;
}

// Whether a device received the sent document whole; on failure, how many
// differences and the first few of them.
::testing::AssertionResult same_content(const Json& received, const Json& sent) {
  const Json patch = Json::diff(content(sent), content(received));
  if (patch.empty()) return ::testing::AssertionSuccess();
  Json first = Json::array();
  for (std::size_t i = 0; i < patch.size() && i < 3; ++i) first.push_back(patch[i]);
  return ::testing::AssertionFailure() << patch.size() << " differences, the first: " << first.dump();
}

class Device {
 public:
  Device(const fs::path& root, const std::string& name) : home_(root / name) {
    fs::create_directories(home_ / "data");
    const std::string info = (home_ / "device").string();
    probe_ = std::make_unique<tallowmere::testing::Probe>(
        std::vector<std::string>{info, TALLOWMERE_PROBE_PATH, "--data-dir", (home_ / "data").string()},
        TALLOWMERE_SYNC_DEVICE);
    // The first answer comes from the probe, after the home was written.
    EXPECT_EQ(call("private_vault_is_unlocked", {{"userId", kUser}}), ok(false));
    std::ifstream in(info);
    std::getline(in, bus_);
    std::getline(in, keyring_);
  }
  ~Device() {
    probe_.reset();
    std::error_code error;
    if (!keyring_.empty()) fs::remove_all(keyring_, error);
  }

  static Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
  static Json failed(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

  Json call(const std::string& command, Json args = Json::object()) {
    return probe_->call({{"cmd", command}, {"args", std::move(args)}});
  }
  Json value(const std::string& command, Json args = Json::object()) {
    Json answer = call(command, std::move(args));
    EXPECT_TRUE(answer.value("ok", false)) << command << ": " << answer.dump();
    return answer.value("value", Json());
  }
  void post(const std::string& tag, const std::string& command, Json args = Json::object()) {
    probe_->post({{"cmd", command}, {"args", std::move(args)}, {"tag", tag}});
  }
  Json answer_of(const std::string& tag) { return probe_->answer_of(tag); }

  void signIn(const StandIn& cloud, const std::string& token) {
    const Json secret{{"address", cloud.url()}, {"token", token}};
    const auto run = runProgram({"secret-tool", "store", "--label=Cloud account", "service", "com.brannoway.icloud-account"},
                                {"DBUS_SESSION_BUS_ADDRESS=" + bus_}, secret.dump());
    EXPECT_EQ(run.status, 0) << "secret-tool store";
  }

  void unlock(const std::string& user) { EXPECT_EQ(call("unlock_private_vault", {{"userId", user}, {"password", "pass"}}), ok(nullptr)); }
  Json write(const Json& doc, const std::optional<std::string>& expected) {
    Json args{{"vault", doc}};
    if (expected) args["expectedUpdatedAt"] = *expected;
    return call("private_vault_write", args);
  }
  // Writes the rich document with this note over the stored revision.
  std::string edit(const std::string& note, const std::string& at) { return edit(rich(note, at)); }
  std::string edit(const Json& doc) {
    const std::string before = value("private_vault_revision", {{"workspaceId", kWorkspace}}).get<std::string>();
    EXPECT_EQ(write(doc, before), ok(nullptr)) << doc["portfolios"][0].value("name", "");
    return doc.value("updatedAt", "");
  }
  Json stored() {
    return Json::parse(value("private_vault_read", {{"workspaceId", kWorkspace}}).dump());
  }
  std::string note() { return stored()["portfolios"][0].value("name", ""); }
  Json sync() { return call("icloud_vault_sync", {{"workspaceId", kWorkspace}}); }

  // What the device's database holds: the binding (null without one) and
  // the recovery rows.
  Json binding() {
    const auto rows = query("SELECT binding FROM native_vault_sync WHERE workspace_id=?1");
    return rows.empty() ? Json(nullptr) : Json::parse(rows.front());
  }
  std::vector<std::string> recovery_versions() {
    return query("SELECT local_version FROM native_vault_sync_recovery WHERE workspace_id=?1 ORDER BY id");
  }

 private:
  // The first column of every row; a query that cannot be run fails the
  // test, so that a failure never reads as "no rows".
  std::vector<std::string> query(const char* sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    const std::string path = (home_ / "data" / "tallowmere-private-vault.sqlite3").string();
    const auto failed = [&](const char* step) {
      ADD_FAILURE() << step << " failed for " << sql << ": " << (db ? sqlite3_errmsg(db) : "no connection");
    };
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      failed("open");
    } else {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        failed("prepare");
      } else {
        sqlite3_bind_text(stmt, 1, kWorkspace, -1, SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
          if (!text) {
            failed("reading a column");
            break;
          }
          out.emplace_back(text);
        }
        if (step != SQLITE_ROW && step != SQLITE_DONE) failed("step");
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }

  fs::path home_;
  std::unique_ptr<tallowmere::testing::Probe> probe_;
  std::string bus_;
  std::string keyring_;
};

class SyncPass : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-sync-pass-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    cloud.addAccount("_x-record", "x@example.com", "token-x");
    cloud.addAccount("_y-record", "y@example.com", "token-y");
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root, error);
  }

  // A device of user kUser in account X whose workspace is bound to a new
  // cloud vault; the first local revision is 2027-01-01T00:00:00.000Z.
  std::unique_ptr<Device> owner(const std::string& name, const std::string& note = "A") {
    auto device = std::make_unique<Device>(root, name);
    device->signIn(cloud, "token-x");
    device->unlock(kUser);
    EXPECT_EQ(device->write(rich(note, "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
    bound = device->value("test_icloud_vault_bind", {{"workspaceId", kWorkspace}});
    EXPECT_EQ(device->binding().value("mode", ""), "EDIT");
    return device;
  }
  // A second device of user kUser in account X that joins the owner's vault
  // with its recovery code over a document of its own; the binding is
  // frozen until its first pass.
  std::unique_ptr<Device> member(const std::string& name, Device& owner) {
    auto device = std::make_unique<Device>(root, name);
    device->signIn(cloud, "token-x");
    device->unlock(kUser);
    EXPECT_EQ(device->write(document("empty", "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
    const Json key = owner.value("test_icloud_vault_share", {{"workspaceId", kWorkspace}});
    device->value("test_icloud_vault_join", {{"workspaceId", kWorkspace},
                                              {"vaultId", key["vaultId"]},
                                              {"keyId", key["keyId"]},
                                              {"recoveryCode", key["recoveryCode"]}});
    return device;
  }
  // A device of user kReader in account Y that accepts the owner's share and
  // a read-only key grant.
  std::unique_ptr<Device> reader(const std::string& name, Device& owner) {
    auto device = std::make_unique<Device>(root, name);
    device->signIn(cloud, "token-y");
    device->unlock(kReader);
    EXPECT_EQ(device->write(document("empty", "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
    const Json identity = device->value("test_icloud_vault_identity");
    const Json invitation = owner.value("test_icloud_vault_share", {{"workspaceId", kWorkspace},
                                                                    {"email", "y@example.com"},
                                                                    {"publicKey", identity["publicKey"]}});
    device->value("test_icloud_vault_join", {{"workspaceId", kWorkspace},
                                              {"vaultId", invitation["vaultId"]},
                                              {"keyId", invitation["keyId"]},
                                              {"url", invitation["url"]},
                                              {"grant", invitation["grant"]}});
    return device;
  }
  std::string zone() const { return "TallowmereVault-" + bound.value("vaultId", ""); }
  void account_status(const std::string& status) {
    EXPECT_EQ(cloud.test("status", {{"recordName", "_x-record"}, {"status", status}}).status, 200) << status;
  }
  int saves() { return cloud.inspect("_x-record", zone()).value("saves", -1); }
  // The next head waits a minute; a call held before (and cancelled since)
  // must have hung up first, so that "held" means this one.
  void delay_next_head() {
    EXPECT_EQ(cloud.test("idle", Json::object()).status, 200);
    cloud.fault({{"kind", "records/fetch"}, {"delayMs", 60'000}});
  }
  static Json state(const std::string& name) {
    return Json{{"ok", true}, {"value", {{"state", name}, {"dirty", false}, {"localRevision", nullptr}}}};
  }

  fs::path root;
  StandIn cloud;
  Json bound;
};

bool download_instant(const Json& answer) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{9}Z)");
  return answer.value("ok", false) && answer["value"].value("state", "") == "DOWNLOADED" &&
         answer["value"]["localRevision"].is_string() &&
         std::regex_match(answer["value"]["localRevision"].get<std::string>(), form);
}

TEST_F(SyncPass, DevicesConvergeAndAnOverwrittenEditIsKept) {
  auto a = owner("a");
  EXPECT_EQ(a->sync(), state("UP_TO_DATE")) << "binding sealed the document as it stands";
  a->edit("A1", "2027-01-02T00:00:00.000Z");
  EXPECT_EQ(a->sync(), state("PUBLISHED"));
  EXPECT_EQ(saves(), 2);

  // B: same user, same account; joins with the recovery code over its own copy.
  auto b = member("b", *a);
  const Json downloaded = b->sync();
  EXPECT_TRUE(download_instant(downloaded)) << downloaded.dump();
  EXPECT_TRUE(same_content(b->stored(), a->stored()));
  EXPECT_EQ(b->stored().value("updatedAt", ""), downloaded["value"].value("localRevision", "?"));
  EXPECT_EQ(b->stored()["workspace"].value("id", ""), kWorkspace);
  EXPECT_EQ(b->binding().value("mode", ""), "VIEW");
  EXPECT_EQ(b->sync(), state("UP_TO_DATE"));
  const std::string revision = b->value("private_vault_revision", {{"workspaceId", kWorkspace}}).get<std::string>();
  EXPECT_EQ(b->write(document("B-refused", "2027-02-01T00:00:00.000Z"), revision),
            Device::failed("PRIVATE_VAULT_READ_ONLY"));

  // B takes over and publishes.
  const Json claimed = b->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  ASSERT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_EQ(b->binding().value("mode", ""), "EDIT");
  EXPECT_EQ(b->binding().value("epoch", 0), 2);
  b->edit("B1", "2027-02-02T00:00:00.000Z");
  EXPECT_EQ(b->sync(), state("PUBLISHED"));

  // A wrote meanwhile: its pass keeps that version as a recovery copy and
  // follows B.
  const std::string mine = a->edit("A2", "2027-02-03T00:00:00.000Z");
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{mine});
  EXPECT_TRUE(same_content(a->stored(), b->stored()));
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
  EXPECT_EQ(a->binding().value("epoch", 0), 2);

  // C, another account, accepts the share and a read-only key grant.
  auto c = reader("c", *b);
  EXPECT_TRUE(download_instant(c->sync()));
  EXPECT_TRUE(same_content(c->stored(), b->stored()));
  EXPECT_EQ(c->binding().value("shared", false), true);
  EXPECT_EQ(c->binding().value("mode", ""), "VIEW");
  EXPECT_EQ(c->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}}),
            Device::failed("READ_ONLY"));

  // One row changed by its last digit reaches both.
  Json changed = b->stored();
  changed["updatedAt"] = "2027-02-04T00:00:00.000Z";
  std::string& price = changed["transactions"][4321]["price"].get_ref<std::string&>();
  price.back() = price.back() == '9' ? '0' : static_cast<char>(price.back() + 1);
  b->edit(changed);
  EXPECT_EQ(b->sync(), state("PUBLISHED"));
  for (Device* follower : {a.get(), c.get()}) {
    EXPECT_TRUE(download_instant(follower->sync()));
    EXPECT_TRUE(same_content(follower->stored(), changed));
  }
}

TEST_F(SyncPass, StoreFaultsKeepOrFreezeTheBinding) {
  auto a = owner("a");
  a->edit("A1", "2027-01-02T00:00:00.000Z");
  EXPECT_EQ(a->sync(), state("PUBLISHED"));
  auto b = member("b", *a);

  // The publish lands but its answer is lost: the next pass confirms it
  // without uploading again.
  cloud.fault({{"kind", "records/modify"}, {"drop", "after"}});
  a->edit("A2", "2027-01-03T00:00:00.000Z");
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_TEMPORARILY_UNAVAILABLE"));
  EXPECT_EQ(saves(), 3);
  EXPECT_EQ(a->sync(), state("PUBLISHED"));
  EXPECT_EQ(saves(), 3);
  EXPECT_EQ(a->binding().value("revision", 0), 3);

  cloud.fault({{"kind", "records/fetch"}, {"code", 6}});
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_TEMPORARILY_UNAVAILABLE"));
  EXPECT_EQ(a->binding().value("mode", ""), "EDIT");

  cloud.fault({{"kind", "records/fetch"}, {"code", 11}});
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_NOT_FOUND"));
  EXPECT_EQ(a->binding().value("mode", ""), "SUSPENDED");
  // Meanwhile B becomes the editor: the frozen binding follows the cloud.
  const Json claimed = b->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  ASSERT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
  EXPECT_TRUE(a->recovery_versions().empty()) << "nothing unsynchronised to keep";

  // Signed in to Y while the head waits: the pass ends at once, the next
  // one sees another account.
  delay_next_head();
  a->post("held", "icloud_vault_sync", {{"workspaceId", kWorkspace}});
  EXPECT_EQ(cloud.test("held", Json::object()).status, 200);
  a->signIn(cloud, "token-y");
  EXPECT_EQ(a->answer_of("held"), Device::failed("ICLOUD_SESSION_CHANGED"));
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_ACCOUNT_CHANGED"));
  EXPECT_EQ(a->binding().value("mode", ""), "SUSPENDED");
}

TEST_F(SyncPass, AnEditTheGateRefusesIsStillKeptWhenTheCloudCopyWins) {
  auto a = owner("a");
  auto b = member("b", *a);
  // A retirement setting the page accepts but the cloud gate does not.
  Json edited = document("OIPE", "2027-01-02T00:00:00.000Z");
  edited["workspace"]["retirementContributionSettings"] = Json::array(
      {{{"year", 2027}, {"limit", nullptr}, {"ownerKey", "me"}, {"taxRate", 0}, {"accountType", "OIPE"}, {"variant", "DEFAULT"}}});
  ASSERT_EQ(a->write(edited, "2027-01-01T00:00:00.000Z"), Device::ok(nullptr));
  EXPECT_EQ(a->sync(), Device::failed("INVALID_SYNC_DOCUMENT")) << "never uploaded";
  EXPECT_EQ(saves(), 1);

  cloud.fault({{"kind", "records/fetch"}, {"code", 11}});
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_NOT_FOUND"));
  const Json claimed = b->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  ASSERT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{"2027-01-02T00:00:00.000Z"});
  EXPECT_EQ(a->note(), "A");
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
}

TEST_F(SyncPass, AnUnsentEditOutlivesAPassingOrMissingAccount) {
  auto a = owner("a");
  auto b = member("b", *a);
  EXPECT_TRUE(download_instant(b->sync()));

  // An account that passes: the pass fails without freezing, and the edit
  // goes out once the account is back.
  a->edit("A-unsent", "2027-01-02T00:00:00.000Z");
  account_status("temporarilyUnavailable");
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_TEMPORARILY_UNAVAILABLE"));
  EXPECT_EQ(a->binding().value("mode", ""), "EDIT");
  account_status("available");
  EXPECT_EQ(a->sync(), state("PUBLISHED"));
  EXPECT_TRUE(download_instant(b->sync()));
  EXPECT_EQ(b->note(), "A-unsent");

  // No account for a while freezes the binding; with the cloud copy as A
  // left it, A goes on as the editor: no download, no recovery copy.
  a->edit("A-unsent-2", "2027-01-03T00:00:00.000Z");
  account_status("noAccount");
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_ACCOUNT_CHANGED"));
  EXPECT_EQ(a->binding().value("mode", ""), "SUSPENDED");
  account_status("available");
  EXPECT_EQ(a->sync(), state("PUBLISHED"));
  EXPECT_EQ(a->binding().value("mode", ""), "EDIT");
  EXPECT_EQ(a->note(), "A-unsent-2");
  EXPECT_TRUE(a->recovery_versions().empty());
  EXPECT_TRUE(download_instant(b->sync()));
  EXPECT_EQ(b->note(), "A-unsent-2");
  a->edit("A3", "2027-01-04T00:00:00.000Z");
  EXPECT_EQ(a->sync(), state("PUBLISHED")) << "an editor again for good";

  // Frozen while another device takes over: the download road, the edit
  // kept as a recovery copy.
  const std::string mine = a->edit("A-unsent-3", "2027-01-05T00:00:00.000Z");
  account_status("noAccount");
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_ACCOUNT_CHANGED"));
  account_status("available");
  const Json claimed = b->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  ASSERT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{mine});
  EXPECT_EQ(a->note(), "A3");
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
}

TEST_F(SyncPass, AVaultWhoseZoneIsGoneIsLetGoOnTheSecondPass) {
  auto a = owner("a");
  auto c = reader("c", *a);
  EXPECT_TRUE(download_instant(c->sync()));

  // An upload that never arrived stays reserved.
  cloud.fault({{"kind", "records/modify"}, {"drop", "before"}});
  const std::string mine = a->edit("A1", "2027-01-02T00:00:00.000Z");
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_TEMPORARILY_UNAVAILABLE"));

  EXPECT_EQ(cloud.test("delete-zone", {{"container", tallowmere::icloud::testing::kContainer},
                                       {"owner", "_x-record"},
                                       {"zoneName", zone()}})
                .status,
            200);
  // A first not-found freezes: the reserved upload becomes a recovery copy.
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_NOT_FOUND"));
  EXPECT_EQ(a->binding().value("mode", ""), "SUSPENDED");
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{mine});
  // The second ends the binding; the document and the copies stay.
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_NOT_FOUND"));
  EXPECT_TRUE(a->binding().is_null()) << a->binding().dump();
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{mine});
  EXPECT_EQ(a->note(), "A1");
  EXPECT_EQ(a->sync(), state("UNBOUND"));
  a->edit("A2", "2027-01-03T00:00:00.000Z");
  EXPECT_EQ(a->note(), "A2");

  // A share of it stays frozen.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(c->sync(), Device::failed("ICLOUD_NOT_FOUND")) << pass;
    EXPECT_EQ(c->binding().value("mode", ""), "SUSPENDED") << pass;
  }
}

TEST_F(SyncPass, OnePassAtATimeAndCancelEndsIt) {
  auto a = owner("a");
  delay_next_head();
  a->post("held", "icloud_vault_sync", {{"workspaceId", kWorkspace}});
  EXPECT_EQ(cloud.test("held", Json::object()).status, 200);
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_BUSY"));
  const struct {
    const char* operation;
    const char* error;
  } refused[] = {{"head", "INVALID_REQUEST"}, {"publish", "ICLOUD_COORDINATOR_REQUIRED"}, {"Read", "INVALID_REQUEST"}};
  for (const auto& r : refused) {
    const Json request{{"version", 1}, {"operation", r.operation}};
    EXPECT_EQ(a->call("icloud_vault_request", {{"request", request.dump()}}), Device::failed(r.error)) << r.operation;
  }
  EXPECT_EQ(a->call("icloud_vault_cancel"), Device::ok(nullptr));
  EXPECT_EQ(a->answer_of("held"), Device::failed("ICLOUD_SESSION_CHANGED"));
  EXPECT_EQ(a->binding().value("mode", ""), "EDIT") << "a cancelled pass changes nothing";
  EXPECT_EQ(a->sync(), state("UP_TO_DATE"));

  // Page requests the transport answers; a takeover needs confirmation,
  // whether the vault is unlocked or not.
  const Json status = a->value("icloud_vault_request", {{"request", R"({"version":1,"operation":"status"})"}});
  EXPECT_EQ(status.value("account", ""), bound.value("account", "?"));
  EXPECT_EQ(cloud.test("idle", Json::object()).status, 200);
  cloud.fault({{"kind", "status"}, {"delayMs", 60'000}});
  a->post("request", "icloud_vault_request", {{"request", R"({"version":1,"operation":"status"})"}});
  EXPECT_EQ(cloud.test("held", Json::object()).status, 200);
  EXPECT_EQ(a->call("icloud_vault_cancel"), Device::ok(nullptr));
  EXPECT_EQ(a->answer_of("request"), Device::failed("ICLOUD_SESSION_CHANGED"));

  // A takeover ends the pass that waits and runs after it.
  delay_next_head();
  a->post("waiting", "icloud_vault_sync", {{"workspaceId", kWorkspace}});
  EXPECT_EQ(cloud.test("held", Json::object()).status, 200);
  const Json claimed = a->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  EXPECT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_EQ(a->answer_of("waiting"), Device::failed("ICLOUD_SESSION_CHANGED"));
  EXPECT_EQ(a->binding().value("epoch", 0), 2);

  // So does locking the vault.
  delay_next_head();
  a->post("locked", "icloud_vault_sync", {{"workspaceId", kWorkspace}});
  EXPECT_EQ(cloud.test("held", Json::object()).status, 200);
  EXPECT_EQ(a->call("lock_private_vault"), Device::ok(nullptr));
  EXPECT_EQ(a->answer_of("locked"), Device::failed("ICLOUD_SESSION_CHANGED"));
  EXPECT_EQ(a->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", false}}),
            Device::failed("ICLOUD_CONFIRMATION_REQUIRED"));
  EXPECT_EQ(a->call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}}),
            Device::failed("ICLOUD_SESSION_CHANGED"));
  EXPECT_EQ(a->call("icloud_vault_request", {{"request", R"({"version":1,"operation":"status"})"}}),
            Device::failed("Private Vault is locked. Sign in again to unlock it."));
}

}  // namespace
