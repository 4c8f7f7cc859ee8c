/*
 * Exercises the stored life of a cloud binding in a scratch database: an upload is reserved and
 * then acknowledged or kept as a recovery copy, and a frozen binding is resumed, ended or moved on
 * by a download. Tests on the fixture start from an editable binding at revision 3 whose synced
 * version, t1, is also the document's, and they call suspend first where a frozen one is needed.
 * Operations that take the caller's binding compare it with the stored row. Refusals and failures
 * are checked by comparing the tables' text before and after.
 */
#include <gtest/gtest.h>

#include <climits>

#include "../vault/vault_fixture.hpp"
#include "sync_fixture.hpp"
#include <nlohmann/json.hpp>

#include "sync/vault_sync.hpp"

namespace vs = tallowmere::vault_sync;
using vs::Binding;
using vs::Mode;
using nlohmann::json;

namespace {

// A snapshot envelope for `binding`'s next revision (or the given one).
std::string envelope(const Binding& b, std::optional<std::int64_t> revision = std::nullopt,
                     std::string sealed = std::string(40, 'A')) {
  json e;
  e["format"] = "Tallowmere.VaultSnapshot";
  e["version"] = 1;
  e["vaultID"] = b.vault_id;
  e["keyID"] = b.key_id;
  // A binding at revision 3 gives 4 unless a revision is passed. The argument of value_or is
  // computed in either case, so a binding at INT64_MAX would overflow here even with an explicit
  // revision.
  e["revision"] = revision.value_or(b.revision + 1);
  e["sealed"] = sealed;
  return e.dump();
}

// Turns either outcome into one string, so a table row can hold success and failure alike. Success
// loses its value, so tests that need the value keep the expected object.
std::string error_of(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? "ok" : r.error();
}

}  // namespace

TEST(Snapshot, EnvelopeChecks) {
  const Binding b = vault_test::sample_binding();  // revision 3
  // Revision INT64_MAX has no successor, so no snapshot could follow this binding. Its row
  // therefore expects kRevisionOverflow and not a plain mismatch.
  Binding at_limit = b;
  at_limit.revision = INT64_MAX;
  std::string exact = envelope(b);
  exact.resize(vs::kMaxSnapshotBytes, ' ');  // trailing white space is allowed after the object
  const std::string valid = envelope(b);

  struct Case {
    const char* what;
    std::string snapshot;
    // A pointer, so that one row can be checked against the binding at its limit.
    const Binding* binding;
    std::string_view expected;
  };
  // One id is put in lower case and the other in upper, and the envelope is still accepted: ids
  // are compared without regard to case.
  json lower = json::parse(valid);
  lower["vaultID"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
  lower["keyID"] = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
  // Changes one member of an envelope that is otherwise valid, so a refusal can only come from
  // that member.
  auto with = [&](const char* key, json value) {
    json e = json::parse(valid);
    e[key] = std::move(value);
    return e.dump();
  };
  // The rows isolate one rule each where they can. The sealed text with a line break has 20 + 1 +
  // 23 = 44 characters, long enough and a multiple of 4, so only the break is wrong. The repeated
  // revision is the correct 4, so a parser that simply keeps the last value would accept it.
  const Case cases[] = {
      {"next revision", valid, &b, "ok"},
      {"ids in the other case", lower.dump(), &b, "ok"},
      {"exactly the size limit", exact, &b, "ok"},
      {"one byte over the limit", exact + " ", &b, vs::kSnapshotTooLarge},
      {"sealed of 39 characters", envelope(b, {}, std::string(39, 'A')), &b, vs::kInvalidSnapshot},
      // A multiple of 4 below 40: refused for its length alone.
      {"sealed of 36 characters", envelope(b, {}, std::string(36, 'A')), &b, vs::kInvalidSnapshot},
      {"sealed of 42 characters", envelope(b, {}, std::string(42, 'A')), &b, vs::kInvalidSnapshot},
      {"sealed with a line break", envelope(b, {}, std::string(20, 'A') + "\n" + std::string(23, 'A')), &b,
       vs::kInvalidSnapshot},
      {"sealed with base64url characters", envelope(b, {}, std::string(40, '-')), &b, vs::kInvalidSnapshot},
      {"sealed with padding and + /", envelope(b, {}, std::string(38, '+') + "/="), &b, "ok"},
      {"same revision as the binding", envelope(b, 3), &b, vs::kInvalidSnapshot},
      {"two revisions ahead", envelope(b, 5), &b, vs::kInvalidSnapshot},
      {"revision at 2^53", envelope(b, 9007199254740992), &b, vs::kInvalidSnapshot},
      {"binding revision without successor", envelope(b, 1), &at_limit, vs::kRevisionOverflow},
      {"another key", with("keyID", "7c9e6679-7425-40de-944b-e07fc1f90ae8"), &b, vs::kInvalidSnapshot},
      {"another format", with("format", "Tallowmere.VaultKeyGrant"), &b, vs::kInvalidSnapshot},
      {"version 2", with("version", 2), &b, vs::kInvalidSnapshot},
      {"version 1.0", with("version", 1.0), &b, vs::kInvalidSnapshot},
      {"version 256", with("version", 256), &b, vs::kInvalidSnapshot},
      {"revision as text", with("revision", "4"), &b, vs::kInvalidSnapshot},
      {"revision beyond 64 bits", with("revision", 18446744073709551615ULL), &b, vs::kInvalidSnapshot},
      {"extra key", with("extra", 1), &b, vs::kInvalidSnapshot},
      {"repeated key", valid.substr(0, valid.size() - 1) + R"(,"revision":4})", &b, vs::kInvalidSnapshot},
      {"text after the object", valid + "x", &b, vs::kInvalidSnapshot},
      {"text after a NUL byte", valid + std::string(1, '\0') + "x", &b, vs::kInvalidSnapshot},
      {"empty", "", &b, vs::kInvalidSnapshot},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(vs::validate_snapshot(c.snapshot, *c.binding)), c.expected) << c.what;
  }
  std::string bad_utf8 = valid;
  // Replaces one character by one byte that cannot occur in UTF-8, leaving the JSON structure and
  // the length as they were.
  bad_utf8.replace(bad_utf8.find("Tallowmere"), 1, "\xff");
  EXPECT_EQ(error_of(vs::validate_snapshot(bad_utf8, b)), vs::kInvalidSnapshot);
  json missing = json::parse(valid);
  missing.erase("sealed");
  EXPECT_EQ(error_of(vs::validate_snapshot(missing.dump(), b)), vs::kInvalidSnapshot);
}

// Fixture for the store operations. bound is the binding the test expects at the start, not a live
// view of the row: after an operation has changed the row, stored() reads the new state.
class SyncStore : public SyncDatabase {
 protected:
  void SetUp() override {
    // The base class prepares the database that store writes to, so it has to run first.
    SyncDatabase::SetUp();
    bound = vault_test::sample_binding();  // EDIT, epoch 1, revision 3, synced "t1"
    store(bound);
  }
  // Writes the row directly and skips the checks of the store operations. The result of
  // binding_json is used unchecked, so the binding must be one that it accepts.
  void store(const Binding& b) { store_text("u", *vs::binding_json(b)); }
  // The user writes the document again.
  void local_write(const std::string& version) {
    // Only updated_at changes, because that column is what the store compares as the document's
    // version; the content stays the same. The version is pasted into the SQL text and must not
    // contain a quote.
    vault_test::exec(db, "UPDATE native_private_vault SET updated_at = '" + version + "' WHERE workspace_id = 'w'");
  }
  // The outer star unwraps the result and the inner one the optional row, both unchecked, so call
  // this only while a binding is stored.
  Binding stored() { return **vs::binding(db, "w", "u"); }
  std::int64_t recovery_rows() { return vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync_recovery"); }
  // Everything the store operations may change, for before/after comparisons.
  std::string tables() {
    std::string out;
    // In SQL, joining NULL to text gives NULL, which would hide the other columns. quote() writes
    // it as the word NULL instead, so a pending column that has been cleared still shows up in the
    // comparison.
    for (const char* sql : {"SELECT quote(binding) || quote(pending_snapshot) || quote(pending_local_version) || "
                            "quote(pending_epoch) || quote(pending_revision) FROM native_vault_sync",
                            "SELECT quote(nonce) || quote(ciphertext) || updated_at FROM native_private_vault",
                            "SELECT count(*) || ',' || group_concat(local_version) FROM native_vault_sync_recovery"}) {
      out += vault_test::query_bytes(db, sql).value_or("<none>") + "|";
    }
    return out;
  }
  // Made from bound and not read back, so it can serve both as the caller's expected binding and
  // as the value that suspend should have stored.
  Binding suspended() {
    Binding b = bound;
    b.mode = Mode::Suspended;
    return b;
  }
  // The binding a download moves to: next revision, this device editing.
  Binding downloaded(const Binding& from, const std::string& version) {
    // The device is kept from the old binding, so tests about another editor change it afterwards.
    // The version has to differ from the one the document already has: from revision 3 with t9
    // this gives revision 4, synced at t9.
    Binding b = from;
    b.mode = Mode::Edit;
    b.revision = from.revision + 1;
    b.synced_local_version = version;
    return b;
  }

  Binding bound;
};

TEST_F(SyncStore, ReserveThenAcknowledgeAdvancesTheBinding) {
  const std::string snapshot = envelope(bound);
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", bound)), "ok");
  // Having no reservation is a success with an empty value, not an error.
  EXPECT_FALSE(vs::pending(db, "w", "u", bound)->has_value());

  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", snapshot)), "ok");
  auto reserved = vs::pending(db, "w", "u", bound);
  ASSERT_TRUE(reserved && reserved->has_value());
  // The reservation records epoch 1 and revision 3, those of the binding it was made under, and
  // not the 4 inside the snapshot. That lets a later read notice that the binding has moved on.
  EXPECT_EQ(**reserved, (vs::Pending{snapshot, "t1", 1, 3}));
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT typeof(pending_snapshot) FROM native_vault_sync"), "blob");

  // Only one reservation at a time.
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", snapshot)), vs::kPendingConflict);

  // The acknowledged revision has to be the binding's plus one, here 3 + 1. The result says
  // whether the document has changed since the uploaded version; it is still t1, so nothing is
  // left to upload.
  auto dirty = vs::acknowledge(db, "w", "u", bound, "t1", 4);
  ASSERT_EQ(error_of(dirty), "ok");
  EXPECT_FALSE(*dirty);
  // Only the revision differs from bound, because the synced version was t1 before and t1 is what
  // was uploaded.
  Binding next = bound;
  next.revision = 4;
  EXPECT_EQ(stored(), next);
  EXPECT_FALSE(vs::pending(db, "w", "u", next)->has_value());
  // The old binding no longer matches.
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", bound)), vs::kBindingConflict);
}

TEST_F(SyncStore, AWriteDuringTheUploadMakesTheAcknowledgementDirty) {
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", envelope(bound))), "ok");
  local_write("t2");
  auto dirty = vs::acknowledge(db, "w", "u", bound, "t1", 4);
  ASSERT_EQ(error_of(dirty), "ok");
  EXPECT_TRUE(*dirty);
  // The synced version is the one that was uploaded, not the newer t2. The gap between them is
  // what marks the later edit as not yet sent.
  EXPECT_EQ(stored().synced_local_version, "t1");
  EXPECT_EQ(stored().revision, 4);
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT quote(pending_snapshot) FROM native_vault_sync"), "NULL");
}

TEST_F(SyncStore, ReserveAndAcknowledgeRefusals) {
  const std::string snapshot = envelope(bound);
  // Sealed from a version the document has already left.
  local_write("t2");
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", snapshot)), vs::kPendingConflict);
  // Back to the version the snapshot was sealed from, so that the refusals below have other
  // causes.
  local_write("t1");

  // A well-formed binding that is not the stored one. Its envelope carries revision 3, which is
  // right for it, so the snapshot passes and the comparison with the row is what refuses.
  Binding moved = bound;
  moved.revision = 2;
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", moved, "t1", envelope(moved))), vs::kEditorRevoked);
  Binding invalid = bound;
  invalid.epoch = 0;
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", invalid, "t1", snapshot)), vs::kInvalidBinding);
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", envelope(bound, 3))), vs::kInvalidSnapshot);

  // Nothing pending to acknowledge, or the arguments do not fit.
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", bound, "t1", 4)), vs::kPendingConflict);
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", snapshot)), "ok");
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", bound, "t0", 4)), vs::kPendingConflict);
  // After revision 3 only 4 can be acknowledged, so 5 is a conflict even though the version
  // matches the reservation.
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", bound, "t1", 5)), vs::kRevisionConflict);
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", moved, "t1", 3)), vs::kEditorRevoked);
  Binding at_limit = bound;
  at_limit.revision = INT64_MAX;
  // INT64_MIN is what INT64_MAX plus one would wrap to, so a sum without an overflow check could
  // appear to match. The overflow is reported although this binding is not the stored one either.
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", at_limit, "t1", INT64_MIN)), vs::kRevisionOverflow);

  // A reservation made under an earlier revision belongs to a revoked editor.
  vault_test::exec(db, "UPDATE native_vault_sync SET pending_revision = 2");
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", bound)), vs::kEditorRevoked);
  // A pending column of the wrong kind is a storage failure.
  vault_test::exec(db, "UPDATE native_vault_sync SET pending_revision = NULL");
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", bound)), vs::kStorageUnavailable);
}

TEST_F(SyncStore, BindingStatesGateTheOperations) {
  Binding view = bound;
  view.mode = Mode::View;
  store(view);
  // The caller's binding equals the stored one here, so it is the mode alone that refuses the
  // write.
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", view, "t1", envelope(view))), vs::kReadOnly);
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", view, "t1", 4)), vs::kReadOnly);

  // The row now belongs to another user. For u that means read only, and not that the binding is
  // missing.
  vault_test::exec(db, "UPDATE native_vault_sync SET user_id = 'v'");
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", view)), vs::kReadOnly);
  EXPECT_EQ(error_of(vs::suspend(db, "w", "u")), vs::kReadOnly);

  // With no row at all the code depends on the operation: the two upload steps report a revoked
  // editor, suspend reports a missing binding, and the others report a conflict.
  vault_test::exec(db, "DELETE FROM native_vault_sync");
  EXPECT_EQ(error_of(vs::pending(db, "w", "u", bound)), vs::kBindingConflict);
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", envelope(bound))), vs::kEditorRevoked);
  EXPECT_EQ(error_of(vs::acknowledge(db, "w", "u", bound, "t1", 4)), vs::kEditorRevoked);
  EXPECT_EQ(error_of(vs::suspend(db, "w", "u")), vs::kBindingMissing);
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t1", envelope(bound))), vs::kBindingConflict);
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), downloaded(bound, "t9"), "device-1", "",
                                      "{}", std::nullopt)),
            vs::kBindingConflict);
}

TEST_F(SyncStore, SuspendFreezesTheBindingAndKeepsThePendingUpload) {
  const std::string snapshot = envelope(bound);
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", snapshot)), "ok");
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  EXPECT_EQ(stored(), suspended());
  // Four NULL words in a row: all the pending columns are cleared together. A partly filled set
  // would later be read as a storage failure.
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT quote(pending_snapshot) || quote(pending_local_version) || "
                                        "quote(pending_epoch) || quote(pending_revision) FROM native_vault_sync"),
            "NULLNULLNULLNULL");
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT snapshot FROM native_vault_sync_recovery"), snapshot);
  // The copy keeps the version, epoch and revision of the reservation, so it can still be matched
  // to the edit it came from.
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT epoch || ',' || revision || ',' || local_version "
                                        "FROM native_vault_sync_recovery"),
            "1,3,t1");

  // Freezing twice succeeds and changes nothing. With no pending upload left to move, the number
  // of copies stays at one.
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  EXPECT_EQ(stored(), suspended());
  EXPECT_EQ(recovery_rows(), 1);
  // A suspended binding takes no reservation.
  EXPECT_EQ(error_of(vs::reserve_pending(db, "w", "u", suspended(), "t1", snapshot)), vs::kReadOnly);
}

TEST_F(SyncStore, PreserveRecoveryKeepsOneCopyPerVersion) {
  const std::string snapshot = envelope(bound);
  // Copies are taken only under a frozen binding, so the editable one is refused even though it is
  // the stored one.
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", bound, "t1", snapshot)), vs::kBindingConflict);
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  local_write("t2");
  // The document is at t2 by now, and a snapshot labelled t1 would not be a copy of what is
  // stored.
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t1", snapshot)), vs::kWriteConflict);
  ASSERT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", snapshot)), "ok");
  // Repeating the call succeeds without adding a row, so a caller can retry it after an
  // interruption.
  ASSERT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", snapshot)), "ok");
  EXPECT_EQ(recovery_rows(), 1);
  // A copy for t2 exists already, yet the bad envelope is still refused: the snapshot is checked
  // before the existing copy can settle the matter.
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", envelope(bound, 3))),
            vs::kInvalidSnapshot);
}

TEST_F(SyncStore, ApplyRemoteReplacesTheDocumentAndRebinds) {
  // An encrypted document needs a nonce of this length; apart from it only an empty one is
  // accepted, for plain documents.
  const std::string nonce(12, 'n');
  // Only a frozen binding may be replaced, even when the caller's equals the stored one.
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", bound, downloaded(bound, "t9"), "device-1", nonce, "cipher",
                                      std::nullopt)),
            vs::kBindingConflict);
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");

  // The document is still what the cloud had: no recovery copy needed.
  Binding next = downloaded(suspended(), "t9");
  next.key_id = "7c9e6679-7425-40de-944b-e07fc1f90ae8";  // a rotated key
  ASSERT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), next, "device-1", nonce, "cipher", std::nullopt)),
            "ok");
  EXPECT_EQ(stored(), next);
  // The three columns run together: the nonce, then cipher, then the new version t9.
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT nonce || ciphertext || updated_at FROM native_private_vault"),
            nonce + "ciphert9");
  EXPECT_EQ(recovery_rows(), 0);

  // A plain (unencrypted) document has an empty nonce.
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  // Read back from the row, because the first download moved it to revision 4 and version t9. The
  // next step goes from there to revision 5 and t10.
  Binding frozen = stored();
  Binding view = downloaded(frozen, "t10");
  view.mode = Mode::View;
  // A different device is accepted only with a higher epoch, so it goes from 1 to 2, and this
  // device can then only view.
  view.epoch = 2;
  view.device = "device-2";  // another editor, from a new epoch
  ASSERT_EQ(error_of(vs::apply_remote(db, "w", "u", frozen, view, "device-1", "", "{}", std::nullopt)), "ok");
  EXPECT_EQ(stored(), view);
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT length(nonce) || ':' || ciphertext FROM native_private_vault"),
            "0:{}");
}

TEST_F(SyncStore, ApplyRemoteNeedsARecoveryCopyOfUnsyncedEdits) {
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  local_write("t2");  // an edit the cloud never received
  const Binding next = downloaded(suspended(), "t9");
  // Shows that the two refusals below write nothing, neither a document nor a copy.
  const std::string before = tables();
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), next, "device-1", "", "doc", std::nullopt)),
            vs::kRecoveryRequired);
  EXPECT_EQ(tables(), before);
  // A supplied copy must be a snapshot of the expected binding.
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), next, "device-1", "", "doc",
                                      std::string_view("not an envelope"))),
            vs::kInvalidSnapshot);
  EXPECT_EQ(tables(), before);

  // The mode is not part of an envelope, so a snapshot made for the editable binding also fits the
  // frozen one.
  const std::string copy = envelope(bound);
  ASSERT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), next, "device-1", "", "doc", std::string_view(copy))),
            "ok");
  // The copy is filed under the document's version t2, with the epoch and revision of the frozen
  // binding and not those of the download.
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT local_version || ',' || epoch || ',' || revision || ',' || snapshot "
                                        "FROM native_vault_sync_recovery"),
            "t2,1,3," + copy);
  EXPECT_EQ(stored(), next);
}

TEST_F(SyncStore, ApplyRemoteUsesTheCopyMovedBySuspend) {
  // The pending upload of the edited version becomes the recovery copy.
  local_write("t2");
  // The reservation is for t2 while the binding is still synced at t1, which is the normal state
  // of an edit on its way up.
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t2", envelope(bound))), "ok");
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  // No copy is passed, and none is needed: suspend has already turned the reserved upload into the
  // copy for t2.
  ASSERT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), downloaded(suspended(), "t9"), "device-1", "", "doc",
                                      std::nullopt)),
            "ok");
  EXPECT_EQ(recovery_rows(), 1);
}

TEST_F(SyncStore, ApplyRemoteRefusesABindingThatDoesNotContinue) {
  // Raised to 2 so that the row with the earlier epoch can use 1, which is a valid epoch in
  // itself. With the sample's epoch 1 it would need 0, which is refused for another reason.
  bound.epoch = 2;
  store(bound);
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  const Binding from = suspended();
  struct Case {
    const char* what;
    // Edits a fresh download binding in place, so a row states only what is different. None of the
    // lambdas captures anything, so plain function pointers are enough.
    void (*change)(Binding&);
    std::string_view expected;
  };
  // The rows with device-2 show the limits of a takeover: viewing is refused in the same epoch 2
  // and accepted in epoch 3, while editing is refused even in epoch 3, since this device is
  // device-1.
  const Case cases[] = {
      {"next revision", [](Binding&) {}, "ok"},
      {"vault id in upper case", [](Binding& b) { b.vault_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, "ok"},
      {"still suspended", [](Binding& b) { b.mode = Mode::Suspended; }, vs::kInvalidBinding},
      {"another account", [](Binding& b) { b.account = "account-2"; }, vs::kInvalidBinding},
      {"another owner", [](Binding& b) { b.owner = "owner-2"; }, vs::kInvalidBinding},
      {"shared", [](Binding& b) { b.shared = true; b.mode = Mode::View; }, vs::kInvalidBinding},
      {"earlier revision", [](Binding& b) { b.revision = 2; }, vs::kInvalidBinding},
      {"earlier epoch", [](Binding& b) { b.epoch = 1; }, vs::kInvalidBinding},
      {"new device in the same epoch", [](Binding& b) { b.device = "device-2"; b.mode = Mode::View; },
       vs::kInvalidBinding},
      {"new editor in a new epoch", [](Binding& b) { b.device = "device-2"; b.epoch = 3; b.mode = Mode::View; },
       "ok"},
      {"editing on another device", [](Binding& b) { b.device = "device-2"; b.epoch = 3; }, vs::kInvalidBinding},
      {"breaks a binding rule", [](Binding& b) { b.zone = "TallowmereVault-x"; }, vs::kInvalidBinding},
  };
  // The refusals run first because they leave the tables as they are, so they can share one frozen
  // state. The accepted rows each replace the binding and the document.
  for (const auto& c : cases) {
    if (c.expected == "ok") continue;
    Binding next = downloaded(from, "t9");
    c.change(next);
    const std::string before = tables();
    EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, next, "device-1", "", "doc", std::nullopt)), c.expected)
        << c.what;
    EXPECT_EQ(tables(), before) << c.what;
  }
  for (const auto& c : cases) {
    if (c.expected != "ok") continue;
    Binding next = downloaded(from, "t9");
    c.change(next);
    EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, next, "device-1", "", "doc", std::nullopt)), "ok")
        << c.what;
    EXPECT_EQ(stored(), next) << c.what;
    store(from);  // back to the frozen state for the next case
    // The document has to go back too. Left at t9 against a binding synced at t1 it would look
    // like an unsynced edit, and the next row would be refused for want of a recovery copy.
    local_write("t1");
  }

  const Binding next = downloaded(from, "t9");
  // A nonce is either empty or of full length, so five bytes are refused.
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, next, "device-1", "short", "doc", std::nullopt)),
            vs::kInvalidLocalSnapshot);
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, next, "device-1", "", "", std::nullopt)),
            vs::kInvalidLocalSnapshot);
  // One byte above the limit, which is the smallest size that is too large.
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, next, "device-1", "",
                                      std::string(vs::kMaxLocalCiphertextBytes + 1, 'c'), std::nullopt)),
            vs::kInvalidLocalSnapshot);
  // The download claims the version the document already has.
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", from, downloaded(from, "t1"), "device-1", "", "doc",
                                      std::nullopt)),
            vs::kWriteConflict);
}

TEST_F(SyncStore, AStorageFailureMidwayLeavesNoPartialChange) {
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", envelope(bound))), "ok");

  // suspend: the binding is rewritten before the pending upload is moved.
  vault_test::exec(db, "CREATE TRIGGER broken BEFORE INSERT ON native_vault_sync_recovery "
                       "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  std::string before = tables();
  EXPECT_EQ(error_of(vs::suspend(db, "w", "u")), vs::kStorageUnavailable);
  EXPECT_EQ(tables(), before);
  // A transaction left open would make later operations on this connection fail, so ending it is
  // part of the error path.
  EXPECT_FALSE(db.in_transaction());
  vault_test::exec(db, "DROP TRIGGER broken");
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");

  // apply_remote: the recovery copy and the document are written before the binding.
  local_write("t2");
  vault_test::exec(db, "CREATE TRIGGER broken BEFORE UPDATE OF binding ON native_vault_sync "
                       "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  // Taken again, because suspend and the local write have changed the tables since the first
  // capture.
  before = tables();
  const std::string copy = envelope(bound);
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", suspended(), downloaded(suspended(), "t9"), "device-1", "",
                                      "doc", std::string_view(copy))),
            vs::kStorageUnavailable);
  EXPECT_EQ(tables(), before);
  EXPECT_FALSE(db.in_transaction());
  vault_test::exec(db, "DROP TRIGGER broken");

  // Another connection holds the write lock: the transaction cannot begin.
  auto other = vault_test::open_db(path);
  vault_test::exec(other, "BEGIN IMMEDIATE");
  // Without a waiting time the locked database is reported at once, and the test does not sit out
  // the timeout.
  ASSERT_TRUE(db.busy_timeout(0));
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", copy)), vs::kStorageUnavailable);
  vault_test::exec(other, "ROLLBACK");
  // The same call succeeds after the other connection lets go, so the lock was the only obstacle.
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", copy)), "ok");

  // Without the tables every operation reports the storage failure.
  vault_test::exec(db, "DROP TABLE native_vault_sync_recovery");
  EXPECT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", copy)), vs::kStorageUnavailable);
}

TEST_F(SyncStore, ResumeMakesOnlyTheStoredFrozenBindingOfThisDeviceEditable) {
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  const std::string before = tables();
  // Differs from the stored row only in its revision, 4 against 3.
  Binding moved = suspended();
  moved.revision = 4;
  Binding shared_one = suspended();
  shared_one.shared = true;
  const struct {
    const char* what;
    Binding frozen;
    const char* device;
  } refused[] = {
      {"not the stored binding", moved, "device-1"},
      {"not suspended", bound, "device-1"},
      {"another device", suspended(), "device-2"},
      {"a share", shared_one, "device-1"},
  };
  // The row with device-2 passes exactly the stored binding, so the device argument alone refuses
  // it. The other rows do not equal the stored binding.
  for (const auto& r : refused) {
    EXPECT_EQ(error_of(vs::resume(db, "w", "u", r.frozen, r.device)), vs::kBindingConflict) << r.what;
    EXPECT_EQ(tables(), before) << r.what;
  }
  ASSERT_EQ(error_of(vs::resume(db, "w", "u", suspended(), "device-1")), "ok");
  EXPECT_EQ(stored(), bound) << "the binding as it was before the freeze";
  // The freeze is lifted for writers as well, not just in the stored mode.
  EXPECT_TRUE(vs::ensure_editable(db, "w", "u"));
}

TEST_F(SyncStore, UnbindEndsTheFrozenBindingAndKeepsDocumentAndRecoveryCopies) {
  local_write("t2");
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t2", envelope(bound))), "ok");
  // Moves the reserved upload of t2 into the recovery table, which gives the test a copy that has
  // to outlive the binding.
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  ASSERT_EQ(recovery_rows(), 1);
  EXPECT_EQ(error_of(vs::unbind(db, "w", "u", bound)), vs::kBindingConflict) << "not frozen";
  Binding shared_one = suspended();
  shared_one.shared = true;
  EXPECT_EQ(error_of(vs::unbind(db, "w", "u", shared_one)), vs::kBindingConflict);
  EXPECT_EQ(error_of(vs::unbind(db, "w", "u", suspended())), "ok");
  EXPECT_EQ(vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync"), 0);
  EXPECT_EQ(recovery_rows(), 1);
  EXPECT_EQ(vault_test::query_bytes(db, "SELECT updated_at FROM native_private_vault"), "t2");
  // A document with no binding can be edited freely, as there is no cloud editor to respect.
  EXPECT_TRUE(vs::ensure_editable(db, "w", "u"));
  // Unlike suspend, ending a binding cannot be repeated: the second call finds no row to match.
  EXPECT_EQ(error_of(vs::unbind(db, "w", "u", suspended())), vs::kBindingConflict) << "gone already";
}

TEST_F(SyncStore, RecoveryCopiesOfAnotherVaultOrKeyAreNotThisBindingsOwn) {
  // A copy of the edit "t2" outlives a binding that ended ...
  local_write("t2");
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  ASSERT_EQ(error_of(vs::preserve_recovery(db, "w", "u", suspended(), "t2", envelope(bound))), "ok");
  ASSERT_EQ(error_of(vs::unbind(db, "w", "u", suspended())), "ok");
  ASSERT_EQ(recovery_rows(), 1);

  // ... and the workspace is bound again at the same fence, to another
  // vault, then (once more) to the same vault under another key.
  Binding other_vault = suspended();
  // The zone name contains the vault id, so the two change together. A zone that does not fit
  // breaks a binding rule and the binding would be invalid.
  other_vault.vault_id = "a1b2c3d4-e5f6-4789-8abc-def012345678";
  other_vault.zone = "TallowmereVault-a1b2c3d4-e5f6-4789-8abc-def012345678";
  Binding other_key = suspended();
  other_key.key_id = "b1b2c3d4-e5f6-4789-8abc-def012345678";
  // Starts at the one copy left by the ended binding. Each pass adds one, so the count goes to 2
  // and then 3.
  std::int64_t rows = 1;
  for (const Binding& frozen : {other_vault, other_key}) {
    SCOPED_TRACE(frozen.vault_id + " " + frozen.key_id);
    // The epoch, the revision and the document version t2 are the same as in the old copy, so only
    // the vault or key id can tell that the copy belongs to another binding.
    store_text("u", *vs::binding_json(frozen));
    // Without a copy of its own the download must be given one ...
    const Binding next = downloaded(frozen, "t9");
    EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", frozen, next, "device-1", "", "doc", std::nullopt)),
              vs::kRecoveryRequired);
    // ... and keeping the edit adds one.
    ASSERT_EQ(error_of(vs::preserve_recovery(db, "w", "u", frozen, "t2", envelope(frozen))), "ok");
    // The download was refused, so the document is still t2 and this call can keep it. The counter
    // is raised inside the check, which evaluates its arguments once.
    EXPECT_EQ(recovery_rows(), ++rows);
    ASSERT_EQ(error_of(vs::preserve_recovery(db, "w", "u", frozen, "t2", envelope(frozen))), "ok");
    EXPECT_EQ(recovery_rows(), rows) << "its own copy is found";
  }
  // Ids in another case are the same vault and key.
  Binding upper = other_key;
  upper.vault_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  upper.key_id = "B1B2C3D4-E5F6-4789-8ABC-DEF012345678";
  upper.zone = other_key.zone;
  store_text("u", *vs::binding_json(upper));
  EXPECT_EQ(error_of(vs::apply_remote(db, "w", "u", upper, downloaded(upper, "t9"), "device-1", "", "doc",
                                      std::nullopt)),
            "ok");
  EXPECT_EQ(recovery_rows(), rows);
}

TEST_F(SyncStore, DeletingTheDocumentDeletesBindingAndRecoveryCopies) {
  ASSERT_EQ(error_of(vs::reserve_pending(db, "w", "u", bound, "t1", envelope(bound))), "ok");
  ASSERT_EQ(error_of(vs::suspend(db, "w", "u")), "ok");
  ASSERT_EQ(recovery_rows(), 1);
  // Plain SQL on the document row, with no store function involved. The database schema itself has
  // to remove the binding and the copies, so the cleanup also happens for code that deletes the
  // document directly.
  vault_test::exec(db, "DELETE FROM native_private_vault WHERE workspace_id = 'w'");
  EXPECT_EQ(vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync"), 0);
  EXPECT_EQ(recovery_rows(), 0);
}
