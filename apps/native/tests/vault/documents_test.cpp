// Stored form, reads, the guarded write and the binding test.
#include "store_fixture.hpp"
#include "vault/messages.hpp"

using namespace vault_test;
namespace msg = tallowmere::vault::msg;
using tallowmere::vault_sync::Mode;

using Documents = StoreTest;

// The steps run in order on one database, and each relies on the row its predecessors left. An
// absent expected revision means "create", a present one means "replace exactly this revision".
TEST_F(Documents, GuardedWriteOutcomes) {
  ASSERT_TRUE(unlock("other", ""));
  ASSERT_TRUE(write(document("theirs", "r0")));
  ASSERT_TRUE(unlock("me", "pw"));

  struct Step {
    const char* what;
    json doc;
    std::optional<std::string> expected;
    std::optional<std::string_view> error;  // none: success
    const char* stored_revision;           // revision of the row afterwards
  };
  // Traced for 'w': created as r1, a second create and a write naming r0 both leave r1, naming r1
  // moves it to r2, and naming r2 replaces the body while the revision stays r2.
  const Step steps[] = {
      {"create", document("w", "r1"), std::nullopt, std::nullopt, "r1"},
      {"create again", document("w", "r2"), std::nullopt, msg::kWriteConflict, "r1"},
      {"stale revision", document("w", "r2"), "r0", msg::kWriteConflict, "r1"},
      {"matching revision", document("w", "r2"), "r1", std::nullopt, "r2"},
      {"same revision again", document("w", "r2", {{"x", 1}}), "r2", std::nullopt, "r2"},
      {"no row", document("nowhere", "r1"), "r0", msg::kWriteConflict, nullptr},
  };
  for (const auto& step : steps) {
    auto result = write(step.doc, step.expected);
    if (step.error) {
      ASSERT_FALSE(result) << step.what;
      EXPECT_EQ(result.error(), *step.error) << step.what;
    } else {
      // The message is evaluated only when the expectation fails, so error() is not called on a
      // success.
      EXPECT_TRUE(result) << step.what << ": " << result.error();
    }
    // Null for 'nowhere': a guarded write must not create a row, so there is no revision to
    // compare.
    if (step.stored_revision) {
      EXPECT_EQ(vault::private_vault_revision(*state, step.doc["workspace"]["id"].get<std::string>()),
                step.stored_revision)
          << step.what;
    }
  }
  // Shows that the write which kept revision r2 did replace the body.
  EXPECT_EQ(vault::private_vault_read(*state, "w"), *vault::canonical_json(document("w", "r2", {{"x", 1}})));

  // Another user's row is neither created over nor overwritten.
  EXPECT_EQ(write(document("theirs", "r1")).error(), msg::kWriteConflict);
  // r0 is the row's real revision, yet the answer is a conflict, because the row belongs to
  // 'other'.
  EXPECT_EQ(write(document("theirs", "r1"), "r0").error(), msg::kWriteConflict);
  auto conn = db();
  EXPECT_EQ(query_bytes(conn, "SELECT user_id FROM native_private_vault WHERE workspace_id = 'theirs'"), "other");
  EXPECT_EQ(query_bytes(conn, "SELECT updated_at FROM native_private_vault WHERE workspace_id = 'theirs'"), "r0");
}

// An updatedAt that is null or a number gives the empty revision. The row can then only be
// replaced by naming the empty string, which differs from naming nothing.
TEST_F(Documents, RevisionIsTheStringUpdatedAtOrEmpty) {
  ASSERT_TRUE(unlock("u", ""));
  ASSERT_TRUE(write(document("a", nullptr)));
  ASSERT_TRUE(write(document("b", 1700000000000)));
  EXPECT_EQ(vault::private_vault_revision(*state, "a"), "");
  EXPECT_EQ(vault::private_vault_revision(*state, "b"), "");
  // Without an expected revision this is a create, and the row already exists.
  EXPECT_EQ(write(document("a", "t1")).error(), msg::kWriteConflict);
  EXPECT_TRUE(write(document("a", "t1"), ""));
  EXPECT_EQ(vault::private_vault_revision(*state, "a"), "t1");

  json no_id = document("c", "t");
  // A numeric id counts as missing, and so does a body that is an array and has no workspace at
  // all.
  no_id["workspace"]["id"] = 5;
  EXPECT_EQ(write(no_id).error(), msg::kWorkspaceIdMissing);
  EXPECT_EQ(write(json::array({1, 2})).error(), msg::kWorkspaceIdMissing);
}

// One document is stored first by an identity without a passphrase and then by one with a
// passphrase, to compare the stored bytes.
TEST_F(Documents, StoredFormsPlainAndSealed) {
  const json doc = document("w", "t1", {{"amount", 1.50}, {"big", 1e21}, {"Zeta", "é"}});
  const std::string canonical = *vault::canonical_json(doc);
  EXPECT_EQ(canonical.find(' '), std::string::npos);
  // Numbers are normalised: 1.50 is written as 1.5 and 1e21 as 1e+21, with no blanks between the
  // members.
  EXPECT_NE(canonical.find("\"amount\":1.5,\"big\":1e+21"), std::string::npos);

  ASSERT_TRUE(unlock("plain", ""));
  ASSERT_TRUE(write(doc));
  // An empty nonce marks a row that is stored as plain text.
  EXPECT_EQ(column("nonce", "w"), "");
  EXPECT_EQ(column("ciphertext", "w"), canonical);
  // The row must go before the user changes: 'sealed' could not create 'w' over a row owned by
  // 'plain'.
  ASSERT_TRUE(vault::private_vault_delete(*state, "w"));

  ASSERT_TRUE(unlock("sealed", "pw"));
  ASSERT_TRUE(write(doc));
  const std::string nonce = *column("nonce", "w");
  const std::string sealed = *column("ciphertext", "w");
  EXPECT_EQ(nonce.size(), 12u);
  // The ciphertext is as long as the canonical text, plus the 16-byte tag.
  EXPECT_EQ(sealed.size(), canonical.size() + 16);
  EXPECT_EQ(sealed.find("amount"), std::string::npos);
  EXPECT_EQ(vault::private_vault_read(*state, "w"), canonical);
  EXPECT_EQ(vault::private_vault_read_raw(*state, "w"), canonical);

  // A fresh nonce on every write, even for the same document.
  ASSERT_TRUE(write(doc, "t1"));
  EXPECT_NE(column("nonce", "w"), nonce);

  // The sealed value is bound to its workspace and user.
  auto conn = db();
  auto copy = conn.prepare("INSERT INTO native_private_vault VALUES ('moved', 'sealed', ?1, ?2, 't1')");
  copy->bind_blob(1, *column("nonce", "w")).bind_blob(2, *column("ciphertext", "w"));
  ASSERT_TRUE(copy->run());
  // User, nonce and ciphertext are those of the original row; only the workspace id differs, and
  // that alone makes decryption fail.
  EXPECT_EQ(vault::private_vault_read(*state, "moved").error(), msg::kDecryptFailed);
}

// Two users own one document each, and the queries run in b's session. Another user's document is
// answered as if it did not exist, so its presence is not revealed.
TEST_F(Documents, ReadsAnswerOnlyForTheUnlockedUser) {
  ASSERT_TRUE(unlock("a", "pa"));
  ASSERT_TRUE(write(document("wa", "t")));
  ASSERT_TRUE(unlock("b", ""));
  ASSERT_TRUE(write(document("wb", "t")));

  EXPECT_EQ(vault::private_vault_has(*state, "wa"), false);
  EXPECT_EQ(vault::private_vault_has(*state, "wb"), true);
  EXPECT_EQ(vault::private_vault_read(*state, "wa").error(), msg::kNotAvailable);
  EXPECT_EQ(vault::private_vault_read_raw(*state, "wa").error(), msg::kNotAvailable);
  EXPECT_EQ(vault::private_vault_revision(*state, "wa").error(), msg::kNotAvailable);
  EXPECT_EQ(vault::private_vault_descriptor(*state, "wa").error(), msg::kUnavailable);
  // Deleting another user's document or an unknown one reports success but removes nothing; the
  // check of wa's row below confirms it.
  ASSERT_TRUE(vault::private_vault_delete(*state, "wa"));
  ASSERT_TRUE(vault::private_vault_delete(*state, "missing"));
  EXPECT_TRUE(column("nonce", "wa").has_value());

  // Rows that do not fit the session's key.
  auto conn = db();
  exec(conn, "INSERT INTO native_private_vault VALUES ('sealed-for-b', 'b', x'000102030405060708090a0b', x'00', '')");
  // The row has a 12-byte nonce, so it is sealed, but b's session holds no key.
  EXPECT_EQ(vault::private_vault_read(*state, "sealed-for-b").error(), msg::kRequiresPassword);
  // The bytes are a quote, C3, 28 and a quote. C3 must be followed by a continuation byte, which
  // 28 is not, so both reads have to refuse the text.
  exec(conn, "INSERT INTO native_private_vault VALUES ('bad-utf8', 'b', x'', x'22c32822', '')");
  auto bad = vault::private_vault_read(*state, "bad-utf8");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("UTF-8"), std::string::npos);
  EXPECT_FALSE(vault::private_vault_read_raw(*state, "bad-utf8"));

  ASSERT_TRUE(unlock("a", "pa"));
  exec(conn, "INSERT INTO native_private_vault VALUES ('plain-for-a', 'a', x'', x'7b7d', '')");
  // The reverse case: a session with a key meets an empty nonce and refuses the row instead of
  // handing out its plain text.
  EXPECT_EQ(vault::private_vault_read(*state, "plain-for-a").error(), msg::kInvalidNonce);

  ASSERT_TRUE(vault::lock_private_vault(*state));
  // While locked, even the existence query is an error and not false, so "locked" cannot be
  // mistaken for "no document".
  EXPECT_EQ(vault::private_vault_has(*state, "wa").error(), msg::kLockedSignIn);
  EXPECT_EQ(vault::private_vault_read(*state, "wa").error(), msg::kLockedSignIn);
  EXPECT_EQ(vault::private_vault_delete(*state, "wa").error(), msg::kLockedSignIn);
  EXPECT_EQ(write(document("wa", "t2"), "t").error(), msg::kLockedSignIn);
}

// Unlike write(), which stores the canonical form, a raw write keeps the blanks, the member order
// and the spelling 1.50. Only the id and the revision are taken from the parsed body.
TEST_F(Documents, RawWriteStoresTheBodyAsReceived) {
  ASSERT_TRUE(unlock("u", ""));
  const std::string body = "{ \"workspace\" : {\"name\":\"x\", \"id\":\"w\"},\n \"updatedAt\":\"t1\", \"n\": 1.50 }";
  ASSERT_TRUE(write_raw(body, {{"x-tallowmere-workspace-id", "w"}}));
  EXPECT_EQ(column("ciphertext", "w"), body);
  EXPECT_EQ(vault::private_vault_revision(*state, "w"), "t1");
  EXPECT_EQ(vault::private_vault_read(*state, "w"), body);

  // Header names match regardless of case; an empty expected value is the empty revision.
  const std::string second = R"({"workspace":{"id":"w"},"updatedAt":""})";
  ASSERT_TRUE(write_raw(second, {{"X-Tallowmere-Workspace-Id", "w"}, {"x-tallowmere-expected-updated-at", "t1"}}));
  const std::string third = R"({"workspace":{"id":"w"},"updatedAt":"t3"})";
  // Leaving the header out means "create", which conflicts with the existing row; the next call
  // sends the header empty and so replaces the empty revision.
  EXPECT_EQ(write_raw(third, {{"x-tallowmere-workspace-id", "w"}}).error(), msg::kWriteConflict);
  ASSERT_TRUE(write_raw(third, {{"x-tallowmere-workspace-id", "w"}, {"x-tallowmere-expected-updated-at", ""}}));
  EXPECT_EQ(column("ciphertext", "w"), third);
}

TEST_F(Documents, RawWriteRefusals) {
  const std::string body = R"({"workspace":{"id":"w"},"updatedAt":"t1"})";
  // This call lacks the header and the raw body too, so the error shows that the locked session is
  // reported first.
  EXPECT_EQ(write_raw(body, {}, /*raw_body=*/false).error(), msg::kLockedSignIn);
  ASSERT_TRUE(unlock("u", "pw"));
  struct Case {
    const char* what;
    std::string body;
    vault::HeaderMap headers;
    bool raw;
    std::string_view error;
  };
  // The three ids with forbidden bytes also differ from the body's id; getting kHeaderInvalid for
  // them shows that the header is checked before the ids are compared.
  const Case cases[] = {
      {"JSON body", body, {{"x-tallowmere-workspace-id", "w"}}, false, msg::kRawBodyRequired},
      {"no header", body, {}, true, msg::kHeaderMissing},
      {"control byte", body, {{"x-tallowmere-workspace-id", "w\n"}}, true, msg::kHeaderInvalid},
      {"non-ASCII", body, {{"x-tallowmere-workspace-id", "w\xC3\xA9"}}, true, msg::kHeaderInvalid},
      {"DEL", body, {{"x-tallowmere-workspace-id", "w\x7F"}}, true, msg::kHeaderInvalid},
      {"expected header",
       body,
       {{"x-tallowmere-workspace-id", "w"}, {"x-tallowmere-expected-updated-at", "t\r"}},
       true,
       msg::kExpectedHeaderInvalid},
      {"other id", body, {{"x-tallowmere-workspace-id", "w2"}}, true, msg::kWorkspaceMismatch},
      {"id not a string", R"({"workspace":{"id":1}})", {{"x-tallowmere-workspace-id", "w"}}, true,
       msg::kWorkspaceIdMissing},
  };
  for (const auto& c : cases) {
    auto result = write_raw(c.body, c.headers, c.raw);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
  auto invalid = write_raw("{\"workspace\":", {{"x-tallowmere-workspace-id", "w"}});
  ASSERT_FALSE(invalid);
  // Only the start of the message is compared, since the remainder is the JSON library's own
  // wording and position.
  EXPECT_EQ(invalid.error().rfind("[json.exception.parse_error", 0), 0u) << invalid.error();
  // A tab and blanks are allowed in the header; such an id must still match.
  EXPECT_EQ(write_raw(body, {{"x-tallowmere-workspace-id", "w\t "}}).error(), msg::kWorkspaceMismatch);
  // None of the refused writes may have left a row behind.
  EXPECT_FALSE(column("nonce", "w").has_value());
}

TEST_F(Documents, BindingsDecideReadOnlyAndRefuseWrites) {
  ASSERT_TRUE(unlock("other", ""));
  ASSERT_TRUE(write(document("foreign", "t1")));
  insert_binding("foreign", "other", binding_in(Mode::Edit));
  ASSERT_TRUE(unlock("u", "pw"));

  struct Case {
    const char* workspace;
    std::optional<std::string> binding;  // none: no binding row
    std::optional<bool> read_only;       // none: the descriptor fails with `error`
    std::string_view error;              // the write's error when it is refused
  };
  // Produces the stored JSON text of a valid binding, so that only the 'broken' case below is
  // written by hand.
  auto text = [](Mode mode, bool shared = false) { return *tallowmere::vault_sync::binding_json(binding_in(mode, shared)); };
  // Only edit mode, or no binding at all, leaves a document writable. 'broken' spells the mode in
  // capitals; it must fail with an error and not be treated as unbound and therefore editable.
  const Case cases[] = {
      {"unbound", std::nullopt, false, {}},
      {"edit", text(Mode::Edit), false, {}},
      {"view", text(Mode::View), true, msg::kReadOnly},
      {"suspended", text(Mode::Suspended), true, msg::kReadOnly},
      {"shared-view", text(Mode::View, true), true, msg::kReadOnly},
      {"broken", std::string(R"({"mode":"EDIT","shared":false})"), std::nullopt, "INVALID_SYNC_BINDING"},
  };
  for (const auto& c : cases) {
    // The document comes before its binding: the binding refers to this row, and a read-only
    // binding would refuse later writes.
    ASSERT_TRUE(write(document(c.workspace, "t1"))) << c.workspace;
    if (c.binding) insert_binding(c.workspace, "u", *c.binding);
    auto descriptor = vault::private_vault_descriptor(*state, c.workspace);
    if (c.read_only) {
      ASSERT_TRUE(descriptor) << c.workspace << ": " << descriptor.error();
      EXPECT_EQ(descriptor->read_only, *c.read_only) << c.workspace;
      EXPECT_EQ(descriptor->revision, "t1");
    } else {
      ASSERT_FALSE(descriptor) << c.workspace;
      EXPECT_EQ(descriptor.error(), c.error) << c.workspace;
    }
    // t1 is the current revision, so a refusal can only come from the binding and not from the
    // revision guard.
    auto written = write(document(c.workspace, "t2"), "t1");
    if (c.error.empty()) {
      EXPECT_TRUE(written) << c.workspace << ": " << written.error();
    } else {
      ASSERT_FALSE(written) << c.workspace;
      EXPECT_EQ(written.error(), c.error) << c.workspace;
      EXPECT_EQ(vault::private_vault_revision(*state, c.workspace), "t1") << c.workspace;
    }
  }
  // A binding row of another user on the workspace id.
  auto conn = db();
  // The mode is still Edit and t2 is the current revision after the loop. Only the owner of the
  // binding no longer fits, and this too makes the document read-only.
  exec(conn, "UPDATE native_vault_sync SET user_id = 'someone' WHERE workspace_id = 'edit'");
  EXPECT_EQ(vault::private_vault_descriptor(*state, "edit").error(), msg::kReadOnly);
  EXPECT_EQ(write(document("edit", "t3"), "t2").error(), msg::kReadOnly);
  // Deleting the document takes its binding with it.
  ASSERT_TRUE(vault::private_vault_delete(*state, "view"));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_vault_sync WHERE workspace_id = 'view'"), 0);
}

// Calls the commit step directly with a generation taken earlier, which stands for a session
// change while a write was being prepared.
TEST_F(Documents, SessionChangesBetweenPrepareAndCommitTurnIntoConflicts) {
  ASSERT_TRUE(unlock("u", ""));
  // The change is passed in as a function returning void because ASSERT_TRUE needs one;
  // commit_after itself returns the result of the commit.
  auto commit_after = [&](auto&& change) {
    const auto generation = guard.current();
    change();
    return vault::commit_private_vault_write(*state, generation, "w", "u", "", R"({"workspace":{"id":"w"}})", "",
                                             std::nullopt);
  };
  EXPECT_EQ(commit_after([&] { ASSERT_TRUE(vault::lock_private_vault(*state)); }).error(), msg::kWriteConflict);
  // The same user is unlocked again, but the generation has moved on, so the earlier write still
  // counts as out of date.
  EXPECT_EQ(commit_after([&] { ASSERT_TRUE(unlock("u", "")); }).error(), msg::kWriteConflict);
  // No lock or unlock here: cancelling the pending work is enough by itself.
  EXPECT_EQ(commit_after([&] { guard.cancel_pending(); }).error(), msg::kWriteConflict);
  ASSERT_TRUE(unlock("v", ""));
  // Same generation, but the session now belongs to another user.
  EXPECT_EQ(vault::commit_private_vault_write(*state, guard.current(), "w", "u", "", "{}", "", std::nullopt).error(),
            msg::kWriteConflict);
  // None of the four refused commits wrote the row.
  EXPECT_FALSE(vault::private_vault_has(*state, "w").value());
  ASSERT_TRUE(unlock("u", ""));
  // The same arguments succeed when nothing changes in between, so the refusals above came from
  // the session changes.
  EXPECT_TRUE(commit_after([] {}));
  EXPECT_TRUE(vault::private_vault_has(*state, "w").value());
}
