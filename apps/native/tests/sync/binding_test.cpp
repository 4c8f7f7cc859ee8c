/*
 * Checks the rules a vault binding must keep, its JSON text form, and how it is read back from the
 * database. The first two tests work on values in memory: they start from valid(), change one
 * thing at a time and expect kInvalidBinding where a rule breaks. The BindingStore tests write
 * binding text for workspace 'w' into a database and ask binding() and ensure_editable() about
 * user 'u'. They also drop or age the tables and run initialize() to see what it restores and
 * which rows it keeps.
 */
#include <gtest/gtest.h>

#include "../vault/vault_fixture.hpp"
#include "sync_fixture.hpp"
#include <nlohmann/json.hpp>

#include "sync/vault_sync.hpp"

namespace vs = tallowmere::vault_sync;
using vs::Binding;
using vs::Mode;
using nlohmann::json;

namespace {

// Fixes revision and synced version on top of the fixture's sample, because the exact JSON text
// expected below names both. An empty synced version is accepted, while revision 0 is not.
Binding valid() {
  Binding b = vault_test::sample_binding();
  b.revision = 1;
  b.synced_local_version = "";
  return b;
}

// Goes through the written text, so the result is a plain object to edit. This json type sorts its
// keys by name, so dumping it again gives another member order than binding_json.
json as_json(const Binding& b) { return json::parse(*vs::binding_json(b)); }

}  // namespace

TEST(Binding, ValidationRules) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(Binding&);
    bool ok;
  };
  // The sample's vault id is in upper case and its zone in lower case, so the zone has to be the
  // prefix plus the lower-cased id. The limits come in pairs on both sides of the edge: revision
  // 2^53-1 passes and 2^53 fails, 128 bytes pass and 129 fail. "shared edit" sets the flag alone,
  // since the sample's mode is already EDIT.
  const Case cases[] = {
      {"as built", [](Binding&) {}, true},
      {"zone in upper case", [](Binding& b) { b.zone = "TallowmereVault-0F8FAD5B-D9CB-469F-A165-70867728950E"; }, false},
      {"zone of another vault", [](Binding& b) { b.zone = "TallowmereVault-7c9e6679-7425-40de-944b-e07fc1f90ae7"; }, false},
      {"vault id without dashes", [](Binding& b) { b.vault_id = "0F8FAD5BxD9CBx469FxA165x70867728950E"; }, false},
      {"key id not hex", [](Binding& b) { b.key_id = "7c9e6679-7425-40de-944b-e07fc1f90aeg"; }, false},
      {"shared view", [](Binding& b) { b.shared = true; b.mode = Mode::View; }, true},
      {"shared suspended", [](Binding& b) { b.shared = true; b.mode = Mode::Suspended; }, true},
      {"shared edit", [](Binding& b) { b.shared = true; }, false},
      {"largest revision", [](Binding& b) { b.revision = 9007199254740991; }, true},
      {"revision above 2^53-1", [](Binding& b) { b.revision = 9007199254740992; }, false},
      {"revision 0", [](Binding& b) { b.revision = 0; }, false},
      {"epoch 0", [](Binding& b) { b.epoch = 0; }, false},
      {"synced version of 128 bytes", [](Binding& b) { b.synced_local_version.assign(128, 'v'); }, true},
      {"synced version of 129 bytes", [](Binding& b) { b.synced_local_version.assign(129, 'v'); }, false},
      {"owner of 255 bytes", [](Binding& b) { b.owner.assign(255, 'o'); }, true},
      {"owner of 256 bytes", [](Binding& b) { b.owner.assign(256, 'o'); }, false},
      {"empty account", [](Binding& b) { b.account.clear(); }, false},
      {"device of 129 bytes", [](Binding& b) { b.device.assign(129, 'd'); }, false},
  };
  for (const auto& c : cases) {
    Binding b = valid();
    c.change(b);
    auto result = b.validate();
    EXPECT_EQ(result.has_value(), c.ok) << c.what;
    // error() may be called only when there is no value.
    if (!result) {
      EXPECT_EQ(result.error(), vs::kInvalidBinding) << c.what;
    }
  }
}

TEST(Binding, JsonFormIsCompactOrderedAndReadStrictly) {
  const std::string text = *vs::binding_json(valid());
  EXPECT_EQ(text,
            R"({"vaultId":"0F8FAD5B-D9CB-469F-A165-70867728950E","keyId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
            R"("account":"account-1","zone":"TallowmereVault-0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("owner":"owner-1","shared":false,"device":"device-1","epoch":1,"revision":1,)"
            R"("syncedLocalVersion":"","mode":"EDIT"})");
  auto back = vs::parse_binding(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, valid());
  EXPECT_TRUE(vs::parse_binding(" \n" + as_json(valid()).dump(2) + "\n "));  // any order, white space

  // Each text below starts from a fresh valid binding, so a refusal can come from its one change
  // alone.
  std::vector<std::string> invalid;
  json j = as_json(valid());
  j["extra"] = 1;
  invalid.push_back(j.dump());
  j = as_json(valid());
  j.erase("device");
  invalid.push_back(j.dump());
  j = as_json(valid());
  j["mode"] = "edit";
  invalid.push_back(j.dump());
  j = as_json(valid());
  j["shared"] = 0;
  invalid.push_back(j.dump());
  j = as_json(valid());
  // Dumps as 1.0, which parses as a floating-point number: refused although its value is whole.
  j["epoch"] = 1.0;
  invalid.push_back(j.dump());
  j = as_json(valid());
  j["revision"] = "1";
  invalid.push_back(j.dump());
  j = as_json(valid());
  // 2^64-1 fits an unsigned 64-bit number only; narrowed to a signed one it would turn into -1.
  j["epoch"] = 18446744073709551615ULL;
  invalid.push_back(j.dump());
  // Cuts the closing brace and adds a second mode. VIEW is valid by itself, so the repeat is the
  // reason for the refusal; a plain parse would quietly keep the last value.
  invalid.push_back(text.substr(0, text.size() - 1) + R"(,"mode":"VIEW"})");  // repeated key
  invalid.push_back(text + "x");
  invalid.push_back(text + std::string(1, '\0') + "x");  // the reader would stop at the NUL
  invalid.push_back("[" + text + "]");
  invalid.push_back("");
  for (const auto& bad : invalid) {
    auto parsed = vs::parse_binding(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), vs::kInvalidBinding) << bad;
  }
}

class BindingStore : public SyncDatabase {
 protected:
  void store(const std::string& user, const std::string& binding) { store_text(user, binding); }
};

TEST_F(BindingStore, ReadsTheStoredBindingForItsUserOnly) {
  // No row is a success holding an empty optional, which keeps "not bound" apart from a failed
  // read. A workspace without a binding may be edited.
  auto none = vs::binding(db, "w", "u");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(vs::ensure_editable(db, "w", "u"));

  struct Case {
    const char* what;
    std::string user;
    std::string binding;
    std::optional<std::string_view> read_error;
    std::optional<std::string_view> edit_error;
  };
  Binding view = valid();
  view.mode = Mode::View;
  // Built from the view binding because a shared one in EDIT mode breaks a rule.
  Binding shared = view;
  shared.shared = true;
  Binding zone_upper = valid();
  zone_upper.zone = "TallowmereVault-0F8FAD5B-D9CB-469F-A165-70867728950E";
  // Reading and editing are judged apart: a view binding reads well but refuses edits with
  // kReadOnly, while a row of user 'v' refuses 'u' in both. The last row shows that binding_json
  // writes a binding that breaks a rule and that the read refuses it.
  const Case cases[] = {
      {"edit", "u", *vs::binding_json(valid()), std::nullopt, std::nullopt},
      {"view", "u", *vs::binding_json(view), std::nullopt, vs::kReadOnly},
      {"shared", "u", *vs::binding_json(shared), std::nullopt, vs::kReadOnly},
      {"another user's row", "v", *vs::binding_json(valid()), vs::kReadOnly, vs::kReadOnly},
      {"unreadable", "u", "{not json", vs::kInvalidBinding, vs::kInvalidBinding},
      {"breaks a rule", "u", *vs::binding_json(zone_upper), vs::kInvalidBinding, vs::kInvalidBinding},
  };
  for (const auto& c : cases) {
    store(c.user, c.binding);
    auto read = vs::binding(db, "w", "u");
    if (c.read_error) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), *c.read_error) << c.what;
    } else {
      ASSERT_TRUE(read && read->has_value()) << c.what;
      EXPECT_EQ(*vs::binding_json(**read), c.binding) << c.what;
    }
    auto edit = vs::ensure_editable(db, "w", "u");
    EXPECT_EQ(edit.has_value(), !c.edit_error.has_value()) << c.what;
    if (!edit && c.edit_error) {
      EXPECT_EQ(edit.error(), *c.edit_error) << c.what;
    }
  }
}

TEST_F(BindingStore, DatabaseFailuresAreReportedAsStorageUnavailable) {
  // With the tables gone, both calls must fail. Taking the missing table for a missing binding
  // would make the workspace editable.
  vault_test::exec(db, "DROP TABLE native_vault_sync_recovery; DROP TABLE native_vault_sync");
  EXPECT_EQ(vs::binding(db, "w", "u").error(), vs::kStorageUnavailable);
  EXPECT_EQ(vs::ensure_editable(db, "w", "u").error(), vs::kStorageUnavailable);
  // initialize puts the tables back.
  ASSERT_TRUE(vs::initialize(db));
  EXPECT_TRUE(vs::ensure_editable(db, "w", "u"));
}

TEST_F(BindingStore, InitializeUpgradesAnOldRecoveryTableOnceKeepingEveryRow) {
  // The first form: no local_version, rows belonging to the binding row.
  vault_test::exec(db, R"sql(
    DROP TABLE native_vault_sync_recovery;
    CREATE TABLE native_vault_sync_recovery (id INTEGER PRIMARY KEY AUTOINCREMENT, workspace_id TEXT NOT NULL
      REFERENCES native_vault_sync(workspace_id) ON DELETE CASCADE, snapshot BLOB NOT NULL,
      epoch INTEGER NOT NULL, revision INTEGER NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
  )sql");
  store("u", *vs::binding_json(valid()));
  // Ids 7 and 9 leave a gap, so renumbered rows would show in the comparison below.
  vault_test::exec(db, "INSERT INTO native_vault_sync_recovery (id, workspace_id, snapshot, epoch, revision, created_at) "
                       "VALUES (7, 'w', x'00', 1, 1, '2026-01-02 03:04:05'), (9, 'w', x'01', 1, 2, '2026-01-03 00:00:00')");
  // quote() writes an empty text as '' and a null as NULL, so the two cannot be confused.
  const auto rows = [&] {
    return vault_test::query_bytes(db, "SELECT group_concat(id || ',' || hex(snapshot) || ',' || epoch || ',' || "
                                       "revision || ',' || quote(local_version) || ',' || created_at, ';') "
                                       "FROM native_vault_sync_recovery");
  };
  ASSERT_TRUE(vs::initialize(db));
  // The second run meets the upgraded table and must leave it alone.
  ASSERT_TRUE(vs::initialize(db));
  EXPECT_EQ(rows(), "7,00,1,1,'',2026-01-02 03:04:05;9,01,1,2,'',2026-01-03 00:00:00");
  auto columns = db.table_columns("native_vault_sync_recovery", false);
  EXPECT_EQ(std::count(columns->begin(), columns->end(), "local_version"), 1);
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT \"table\" FROM pragma_foreign_key_list('native_vault_sync_recovery')"),
            "native_private_vault");
  EXPECT_EQ(vault_test::query_int(db, "PRAGMA foreign_keys"), 1) << "foreign keys are on again";
  // New rows take ids after the kept ones.
  vault_test::exec(db, "INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision) "
                       "VALUES ('w', x'02', 1, 3)");
  // The highest kept id is 9, so the next one is 10.
  EXPECT_EQ(vault_test::query_int(db, "SELECT max(id) FROM native_vault_sync_recovery"), 10);

  // The copies outlive the binding and go with the document.
  vault_test::exec(db, "DELETE FROM native_vault_sync");
  // Two kept rows and the new one.
  EXPECT_EQ(vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync_recovery"), 3);
  vault_test::exec(db, "DELETE FROM native_private_vault");
  EXPECT_EQ(vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync_recovery"), 0);
}
