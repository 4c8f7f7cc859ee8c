// A vault database with one user 'u' owning workspace 'w' (local version
// "t1"), for the tests of the synchronisation store.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "../vault/vault_fixture.hpp"

class SyncDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("vault.sqlite3");
    ASSERT_TRUE(tallowmere::vault::initialize_database(path));
    db = vault_test::open_db(path);
    vault_test::exec(db, R"sql(
      INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext) VALUES ('u', x'', x'', x'');
      INSERT INTO native_private_vault VALUES ('w', 'u', x'0102', x'7b7d', 't1');
    )sql");
  }
  // Puts a binding row (JSON text as given) for workspace 'w'.
  void store_text(const std::string& user, const std::string& binding) {
    auto stmt =
        db.prepare("INSERT OR REPLACE INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('w', ?1, ?2)");
    stmt->bind_text(1, user).bind_text(2, binding);
    ASSERT_TRUE(stmt->run());
  }

  vault_test::ScratchDir dir;
  std::string path;
  vault_test::Database db;
};
