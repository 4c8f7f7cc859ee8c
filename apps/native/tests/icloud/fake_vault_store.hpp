// A vault store for tests of the dispatcher: it records the calls it gets,
// answers what the test set, and can run a step of the test inside a call.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "icloud/vault_store.hpp"

namespace tallowmere::icloud::testing {

// Stands in for a real vault store with canned answers. Each vault operation turns its arguments
// into one line of text and passes it, with a copy of the preset result, to answer, which logs the
// line, runs the test's hook and then returns either the preset failure or the result. The two
// account methods bypass that path, so they leave no line in the log and cannot be made to fail
// through it. Tests set the public fields first, drive the dispatcher, then read the log back.
class FakeVaultStore final : public VaultStore {
 public:
  bool available = true;
  // Account identities answered in turn; the last one repeats.
  std::vector<std::string> identities{"acct-1"};
  common::Json listEntries = common::Json::array();
  common::Json snapshot = {{"zone", "z"}, {"revision", 1}};
  std::string shareURL = "https://share.example/vault";
  // Answered by the next operation call instead of its result.
  std::optional<TransportError> failure;
  // Runs inside every operation call (not the account calls).
  std::function<void()> during;
  // "name arguments..." of each operation call.
  std::vector<std::string> calls;
  // Counts accountAvailable calls; accountIdentity does not add to it.
  int accountCalls = 0;

  StoreResult<bool> accountAvailable(const Cancellation&) override {
    ++accountCalls;
    return available;
  }
  StoreResult<std::string> accountIdentity(const Cancellation&) override {
    std::lock_guard lock(mutex_);
    // The index stops at the last entry: with two identities, successive calls answer 0, 1, 1, 1.
    // The list must hold at least one entry, because size() - 1 is unsigned.
    const std::size_t index = std::min<std::size_t>(identityCalls_++, identities.size() - 1);
    return identities[index];
  }
  StoreResult<common::Json> list(const Cancellation&) override { return answer("list", listEntries); }
  StoreResult<common::Json> create(const Uuid& vaultID, const std::string& device, const std::string& ciphertext,
                                   const Cancellation&) override {
    return answer("create " + vaultID.lower() + " " + device + " " + ciphertext, snapshot);
  }
  StoreResult<common::Json> read(const ZoneID& zone, bool shared, const Cancellation&) override {
    return answer("read " + describe(zone, shared), snapshot);
  }
  StoreResult<common::Json> head(const ZoneID& zone, bool shared, const Cancellation&) override {
    return answer("head " + describe(zone, shared), snapshot);
  }
  StoreResult<common::Json> publish(const ZoneID& zone, bool shared, const std::string& device, std::int64_t epoch,
                                    std::int64_t revision, const std::string& ciphertext,
                                    const Cancellation&) override {
    return answer("publish " + describe(zone, shared) + " " + device + " " + std::to_string(epoch) + " " +
                      std::to_string(revision) + " " + ciphertext,
                  snapshot);
  }
  StoreResult<common::Json> claim(const ZoneID& zone, bool shared, const std::string& device,
                                  std::int64_t expectedEpoch, std::int64_t expectedRevision,
                                  const std::string& expectedChangeTag, const Cancellation&) override {
    return answer("claim " + describe(zone, shared) + " " + device + " " + std::to_string(expectedEpoch) + " " +
                      std::to_string(expectedRevision) + " " + expectedChangeTag,
                  snapshot);
  }
  StoreResult<std::string> invite(const ZoneID& zone, const std::string& email, const Cancellation&) override {
    // The null JSON is a placeholder that is dropped. Because shareURL is read after answer
    // returns, a change made to it by the hook shows up in this call.
    auto out = answer("invite " + describe(zone, false) + " " + email, common::Json());
    if (!out) return std::unexpected(out.error());
    return shareURL;
  }
  StoreResult<common::Json> accept(const std::string& url, const Cancellation&) override {
    // Only the length of the URL is logged, so a test expects "accept 28" for a 28-character link.
    return answer("accept " + std::to_string(url.size()), snapshot);
  }
  StoreResult<void> stopSharing(const ZoneID& zone, const Cancellation&) override {
    auto out = answer("stopSharing " + describe(zone, false), common::Json());
    if (!out) return std::unexpected(out.error());
    return {};
  }

 private:
  // Gives "zone@owner", with " shared" appended for the shared case; invite and stopSharing pass
  // false and so never log that suffix.
  static std::string describe(const ZoneID& zone, bool shared) {
    return zone.zoneName + "@" + zone.ownerName + (shared ? " shared" : "");
  }

  // The result is taken by value, so it is fixed before the hook runs: a hook that edits snapshot
  // affects later calls, not this one.
  StoreResult<common::Json> answer(std::string call, common::Json result) {
    {
      // Calls may come from several requests at once.
      std::lock_guard lock(mutex_);
      calls.push_back(std::move(call));
    }
    // Runs after the lock is released, so the hook can call accountIdentity, which takes the same
    // non-recursive mutex. The failure is tested afterwards, so a hook can also set the error for
    // the call it runs in.
    if (during) during();
    if (failure) return std::unexpected(*failure);
    return result;
  }

  std::mutex mutex_;
  std::size_t identityCalls_ = 0;
};

}  // namespace tallowmere::icloud::testing
