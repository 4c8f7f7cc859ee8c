// The request table behind the C entry points: cancellation, account-change
// notices, and requests running side by side.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "fake_vault_store.hpp"
#include "icloud/transport_entry.hpp"
#include "memory_secret_storage.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;

constexpr std::string_view kCancelled = R"({"ok":false,"error":"ICLOUD_CANCELLED"})";
const std::string kIdentity =
    R"({"version":1,"operation":"cryptoIdentity","_nativeUserID":"5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c"})";
const std::string kList = R"({"version":1,"operation":"list","_nativeUserID":"5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c"})";

// A gate that test threads wait at until it opens, counting who arrived.
class Gate {
 public:
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void waitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// A key store whose reads wait at a gate.
class BlockingSecretStorage final : public VaultSecretStorage {
 public:
  Gate gate;
  testing::MemorySecretStorage items;

  std::expected<std::optional<SecretBytes>, VaultKeychainError> read(std::string_view account) override {
    gate.arrive();
    return items.read(account);
  }
  std::expected<void, VaultKeychainError> add(std::string_view account, std::string_view value) override {
    return items.add(account, value);
  }
  std::expected<void, VaultKeychainError> remove(std::string_view account) override { return items.remove(account); }
};

// Answers received through the C completion function, by request id.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::uint64_t, std::vector<std::string>> frames;

  static void record(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length) {
    Answers& self = instance();
    std::lock_guard lock(self.mutex);
    self.frames[id].emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    self.arrived.notify_all();
  }

  static std::string waitFor(std::uint64_t id) {
    Answers& self = instance();
    std::unique_lock lock(self.mutex);
    self.arrived.wait(lock, [&] { return self.frames.count(id) != 0; });
    return self.frames[id].front();
  }

  static std::size_t count(std::uint64_t id) {
    Answers& self = instance();
    std::lock_guard lock(self.mutex);
    return self.frames.count(id) ? self.frames[id].size() : 0;
  }

  static Answers& instance() {
    static Answers answers;
    return answers;
  }
};

// Ids unique for the whole test program.
std::uint64_t nextId() {
  static std::atomic<std::uint64_t> next{1000};
  return next++;
}

void start(TransportEntry& entry, std::uint64_t id, const std::string& request) {
  entry.request(id, reinterpret_cast<const std::uint8_t*>(request.data()), static_cast<std::intptr_t>(request.size()),
                &Answers::record);
}

// A table with the crypto path running over a key store that blocks. Tables
// are never destroyed, as the program's own is not: a task still finishes
// its bookkeeping after its answer has been delivered.
struct BlockedEntry {
  std::shared_ptr<BlockingSecretStorage> keys = std::make_shared<BlockingSecretStorage>();
  AccountChangeNotices notices;
  TransportEntry entry{std::make_shared<VaultTransportBridge>(TransportSettings{}, VaultStoreFactory{}, keys), notices};
};

TEST(TransportEntry, CancelDuringExecuteAnswersOnceCancelled) {
  BlockedEntry& table = *new BlockedEntry;
  // Cancelling an empty table, twice, changes nothing.
  table.entry.cancel();
  table.entry.cancel();

  const std::uint64_t id = nextId();
  start(table.entry, id, kIdentity);
  table.keys->gate.waitForArrivals(1);
  EXPECT_EQ(table.entry.runningRequests(), 1u);
  table.entry.cancel();
  EXPECT_EQ(table.entry.runningRequests(), 0u);
  table.keys->gate.open();
  EXPECT_EQ(Answers::waitFor(id), kCancelled);

  // Later requests run as usual.
  const std::uint64_t later = nextId();
  start(table.entry, later, kIdentity);
  EXPECT_TRUE(Json::parse(Answers::waitFor(later))["ok"].get<bool>());
  EXPECT_EQ(Answers::count(id), 1u);
}

// What the account-change function saw when it ran.
struct AccountChange {
  static inline std::atomic<int> calls{0};
  static inline std::function<void()> whileRunning;
  static void changed() {
    ++calls;
    if (whileRunning) whileRunning();
  }
};

TEST(TransportEntry, AccountChangeCancelsEveryRequestBeforeTheFunctionRuns) {
  BlockedEntry& table = *new BlockedEntry;
  AccountChange::calls = 0;
  table.entry.setAccountObserver(&AccountChange::changed);

  // Not watched before the first accepted request; a refused one does not count.
  table.notices.post();
  const std::uint64_t refused = nextId();
  table.entry.request(refused, nullptr, 10, &Answers::record);
  EXPECT_EQ(Answers::waitFor(refused), TransportEntry::invalidRequestAnswer);
  table.notices.post();
  EXPECT_EQ(AccountChange::calls, 0);

  const std::uint64_t first = nextId();
  const std::uint64_t second = nextId();
  start(table.entry, first, kIdentity);
  start(table.entry, second, kIdentity);
  table.keys->gate.waitForArrivals(1);
  // Inside the function both requests have been cancelled already: let them
  // run to their answers from here.
  std::vector<std::string> seen;
  AccountChange::whileRunning = [&] {
    table.keys->gate.open();
    seen = {Answers::waitFor(first), Answers::waitFor(second)};
  };
  table.notices.post();
  AccountChange::whileRunning = nullptr;
  EXPECT_EQ(AccountChange::calls, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(kCancelled), std::string(kCancelled)}));
}

TEST(TransportEntry, AccountChangeWithoutFunctionStillCancels) {
  BlockedEntry& table = *new BlockedEntry;
  table.entry.setAccountObserver(&AccountChange::changed);
  table.entry.setAccountObserver(nullptr);
  AccountChange::calls = 0;
  const std::uint64_t id = nextId();
  start(table.entry, id, kIdentity);
  table.keys->gate.waitForArrivals(1);
  table.notices.post();
  table.keys->gate.open();
  EXPECT_EQ(Answers::waitFor(id), kCancelled);
  EXPECT_EQ(AccountChange::calls, 0);
}

TEST(TransportEntry, RequestsRunSideBySideWhileTheStoreWorks) {
  auto store = std::make_shared<testing::FakeVaultStore>();
  auto storeGate = std::make_shared<Gate>();
  store->during = [storeGate] { storeGate->arrive(); };
  TransportSettings settings;
  settings.containerIdentifier = "iCloud.com.brannoway.vaults";
  settings.entitlements.emplace(kContainerIdentifiersEntitlement, Json::array({"iCloud.com.brannoway.vaults"}));
  settings.entitlements.emplace(kServicesEntitlement, Json::array({"CloudKit"}));
  auto& notices = *new AccountChangeNotices;
  auto& entry = *new TransportEntry(
      std::make_shared<VaultTransportBridge>(
          settings, [store](const std::string&) { return store; }, std::make_shared<testing::MemorySecretStorage>()),
      notices);

  // Four requests inside the store at the same time, and a crypto request
  // answered meanwhile.
  std::vector<std::uint64_t> lists;
  for (int i = 0; i < 4; ++i) {
    lists.push_back(nextId());
    start(entry, lists.back(), kList);
  }
  storeGate->waitForArrivals(4);
  const std::uint64_t identity = nextId();
  start(entry, identity, kIdentity);
  EXPECT_TRUE(Json::parse(Answers::waitFor(identity))["ok"].get<bool>());

  storeGate->open();
  for (std::uint64_t id : lists) {
    EXPECT_EQ(Answers::waitFor(id), R"({"ok":true,"result":[]})");
    EXPECT_EQ(Answers::count(id), 1u);
  }
}

}  // namespace
}  // namespace tallowmere::icloud
