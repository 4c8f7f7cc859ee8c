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
  // Writes the document with this note over the stored revision.
  std::string edit(const std::string& note, const std::string& at) {
    const std::string before = value("private_vault_revision", {{"workspaceId", kWorkspace}}).get<std::string>();
    EXPECT_EQ(write(document(note, at), before), ok(nullptr)) << note;
    return at;
  }
  Json stored() {
    return Json::parse(value("private_vault_read", {{"workspaceId", kWorkspace}}).dump());
  }
  std::string note() { return stored()["portfolios"][0].value("name", ""); }
  Json sync() { return call("icloud_vault_sync", {{"workspaceId", kWorkspace}}); }

  // What the device's database holds: the binding and the recovery rows.
  Json binding() { return Json::parse(query("SELECT binding FROM native_vault_sync WHERE workspace_id=?1").front()); }
  std::vector<std::string> recovery_versions() {
    return query("SELECT local_version FROM native_vault_sync_recovery WHERE workspace_id=?1 ORDER BY id");
  }

 private:
  std::vector<std::string> query(const char* sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    const std::string path = (home_ / "data" / "tallowmere-private-vault.sqlite3").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, kWorkspace, -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW)
          out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    if (out.empty()) out.emplace_back("null");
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
    EXPECT_EQ(device->write(document(note, "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
    bound = device->value("test_icloud_vault_bind", {{"workspaceId", kWorkspace}});
    EXPECT_EQ(device->binding().value("mode", ""), "EDIT");
    return device;
  }
  int saves() {
    const std::string zone = "TallowmereVault-" + bound.value("vaultId", "");
    return cloud.inspect("_x-record", zone).value("saves", -1);
  }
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
  Device b(root, "b");
  b.signIn(cloud, "token-x");
  b.unlock(kUser);
  ASSERT_EQ(b.write(document("empty", "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
  const Json key = a->value("test_icloud_vault_share", {{"workspaceId", kWorkspace}});
  b.value("test_icloud_vault_join", {{"workspaceId", kWorkspace},
                                     {"vaultId", key["vaultId"]},
                                     {"keyId", key["keyId"]},
                                     {"recoveryCode", key["recoveryCode"]}});
  const Json downloaded = b.sync();
  EXPECT_TRUE(download_instant(downloaded)) << downloaded.dump();
  EXPECT_EQ(b.note(), "A1");
  EXPECT_EQ(b.stored().value("updatedAt", ""), downloaded["value"].value("localRevision", "?"));
  EXPECT_EQ(b.stored()["workspace"].value("id", ""), kWorkspace);
  EXPECT_EQ(b.binding().value("mode", ""), "VIEW");
  EXPECT_EQ(b.sync(), state("UP_TO_DATE"));
  const std::string revision = b.value("private_vault_revision", {{"workspaceId", kWorkspace}}).get<std::string>();
  EXPECT_EQ(b.write(document("B-refused", "2027-02-01T00:00:00.000Z"), revision),
            Device::failed("PRIVATE_VAULT_READ_ONLY"));

  // B takes over and publishes.
  const Json claimed = b.call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}});
  ASSERT_EQ(claimed["value"].value("state", ""), "EDITOR_CLAIMED") << claimed.dump();
  EXPECT_EQ(b.binding().value("mode", ""), "EDIT");
  EXPECT_EQ(b.binding().value("epoch", 0), 2);
  b.edit("B1", "2027-02-02T00:00:00.000Z");
  EXPECT_EQ(b.sync(), state("PUBLISHED"));

  // A wrote meanwhile: its pass keeps that version as a recovery copy and
  // follows B.
  const std::string mine = a->edit("A2", "2027-02-03T00:00:00.000Z");
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{mine});
  EXPECT_EQ(a->note(), "B1");
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
  EXPECT_EQ(a->binding().value("epoch", 0), 2);

  // C, another account, accepts the share and a read-only key grant.
  Device c(root, "c");
  c.signIn(cloud, "token-y");
  c.unlock(kReader);
  ASSERT_EQ(c.write(document("empty", "2027-01-01T00:00:00.000Z"), std::nullopt), Device::ok(nullptr));
  const Json identity = c.value("test_icloud_vault_identity");
  const Json invitation = b.value("test_icloud_vault_share", {{"workspaceId", kWorkspace},
                                                              {"email", "y@example.com"},
                                                              {"publicKey", identity["publicKey"]}});
  c.value("test_icloud_vault_join", {{"workspaceId", kWorkspace},
                                     {"vaultId", invitation["vaultId"]},
                                     {"keyId", invitation["keyId"]},
                                     {"url", invitation["url"]},
                                     {"grant", invitation["grant"]}});
  EXPECT_TRUE(download_instant(c.sync()));
  EXPECT_EQ(c.note(), "B1");
  EXPECT_EQ(c.binding().value("shared", false), true);
  EXPECT_EQ(c.binding().value("mode", ""), "VIEW");
  EXPECT_EQ(c.call("icloud_vault_takeover", {{"workspaceId", kWorkspace}, {"confirmed", true}}),
            Device::failed("READ_ONLY"));
}

TEST_F(SyncPass, StoreFaultsKeepOrFreezeTheBinding) {
  auto a = owner("a");
  a->edit("A1", "2027-01-02T00:00:00.000Z");
  EXPECT_EQ(a->sync(), state("PUBLISHED"));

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
  EXPECT_TRUE(download_instant(a->sync())) << "a frozen binding follows the cloud";
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
  EXPECT_TRUE(a->recovery_versions() == std::vector<std::string>{"null"}) << "nothing unsynchronised to keep";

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
  // A retirement setting the page accepts but the cloud gate does not.
  Json edited = document("OIPE", "2027-01-02T00:00:00.000Z");
  edited["workspace"]["retirementContributionSettings"] = Json::array(
      {{{"year", 2027}, {"limit", nullptr}, {"ownerKey", "me"}, {"taxRate", 0}, {"accountType", "OIPE"}, {"variant", "DEFAULT"}}});
  ASSERT_EQ(a->write(edited, "2027-01-01T00:00:00.000Z"), Device::ok(nullptr));
  EXPECT_EQ(a->sync(), Device::failed("INVALID_SYNC_DOCUMENT")) << "never uploaded";
  EXPECT_EQ(saves(), 1);

  cloud.fault({{"kind", "records/fetch"}, {"code", 11}});
  EXPECT_EQ(a->sync(), Device::failed("ICLOUD_NOT_FOUND"));
  EXPECT_TRUE(download_instant(a->sync()));
  EXPECT_EQ(a->recovery_versions(), std::vector<std::string>{"2027-01-02T00:00:00.000Z"});
  EXPECT_EQ(a->note(), "A");
  EXPECT_EQ(a->binding().value("mode", ""), "VIEW");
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
