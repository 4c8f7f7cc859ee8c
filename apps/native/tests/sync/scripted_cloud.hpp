// A cloud vault played by the test behind the bridge's transport seam, for
// whole synchronisation passes without the real transport: one vault record
// (the fence and its snapshot envelope), this device and its account, and an
// answer to every request the coordinator sends. Snapshots are not really
// sealed: an envelope carries the document's base64 as its `sealed` text.
//
// Answers come from a thread of the cloud's own, as the transport's do. A
// test may change any answer (`tweak`, which may also act on the device's
// database meanwhile) and keep the requests of some operations waiting until
// the bridge cancels them (`hold`).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "sync/icloud_bridge.hpp"

namespace sync_test {

using Json = nlohmann::json;
namespace icloud_bridge = tallowmere::icloud_bridge;
namespace common = tallowmere::common;

class ScriptedCloud {
 public:
  struct Record {
    std::string device;
    std::int64_t epoch = 1;
    std::int64_t revision = 1;
    std::string envelope;  // the snapshot's JSON bytes
    std::string tag = "tag-1";
  };

  // The account and this device as the status request reports them.
  std::string account = "acct-x";
  std::string device = "dev-a";
  std::string zone;
  std::string owner = "__defaultOwner__";
  bool shared = false;
  Record record;
  // Called with each request and the frame about to be answered.
  std::function<void(const Json& request, Json& frame)> tweak;
  // Operations whose next request waits for a cancel.
  std::set<std::string> hold;

  ScriptedCloud() {
    current() = this;
    icloud_bridge::testing::use_transport(
        icloud_bridge::Transport{&ScriptedCloud::request, &ScriptedCloud::cancel, &ScriptedCloud::observe});
    worker_ = std::thread([this] { answer_all(); });
  }
  ~ScriptedCloud() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
    icloud_bridge::testing::use_transport(icloud_bridge::system_transport());
    current() = nullptr;
  }
  ScriptedCloud(const ScriptedCloud&) = delete;
  ScriptedCloud& operator=(const ScriptedCloud&) = delete;

  // An envelope of `document` as revision `revision` of a vault and key.
  static std::string envelope(const Json& document, const std::string& vault_id, const std::string& key_id,
                              std::int64_t revision) {
    return Json{{"format", "Tallowmere.VaultSnapshot"},
                {"version", 1},
                {"vaultID", vault_id},
                {"keyID", key_id},
                {"revision", revision},
                {"sealed", common::base64_encode(document.dump())}}
        .dump();
  }
  // The document an envelope carries.
  static Json opened(const std::string& envelope) {
    const Json outer = Json::parse(envelope);
    return Json::parse(*common::base64_decode(outer.at("sealed").get<std::string>()));
  }

  // The operations asked for so far, in order.
  std::vector<std::string> operations() {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  int cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }
  // Waits until a request is held.
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ > 0; });
  }

 private:
  static ScriptedCloud*& current() {
    static ScriptedCloud* cloud = nullptr;
    return cloud;
  }
  static void request(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length,
                      tallowmere_icloud_completion) {
    ScriptedCloud* self = current();
    std::lock_guard lock(self->mutex_);
    self->queue_.emplace_back(id, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    self->changed_.notify_all();
  }
  static void cancel() {
    ScriptedCloud* self = current();
    std::lock_guard lock(self->mutex_);
    ++self->cancels_;
    self->held_ = 0;  // the bridge has closed their waits
    self->changed_.notify_all();
  }
  static void observe(tallowmere_icloud_account_changed) {}

  void answer_all() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      auto [id, text] = std::move(queue_.front());
      queue_.pop_front();
      const Json request = Json::parse(text);
      const std::string operation = request.value("operation", "");
      operations_.push_back(operation);
      if (hold.erase(operation) > 0) {
        ++held_;
        changed_.notify_all();
        continue;
      }
      lock.unlock();
      Json frame = answer(request);
      if (tweak) tweak(request, frame);
      const std::string bytes = frame.dump();
      icloud_bridge::apple::complete(id, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     static_cast<std::intptr_t>(bytes.size()));
      lock.lock();
    }
  }

  Json remote() const {
    return Json{{"zone", zone},           {"owner", owner},        {"shared", shared},
                {"account", account},     {"device", record.device}, {"epoch", record.epoch},
                {"revision", record.revision}};
  }
  Json snapshot() const {
    Json out = remote();
    out["ciphertext"] = common::base64_encode(record.envelope);
    out["changeTag"] = record.tag;
    return out;
  }
  static Json ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }
  static Json failed(const std::string& code) { return Json{{"ok", false}, {"error", code}}; }

  // What a well-behaved cloud answers.
  Json answer(const Json& r) {
    const std::string operation = r.value("operation", "");
    if (operation == "status")
      return ok({{"configured", true}, {"accountAvailable", true}, {"account", account}, {"device", device}});
    if (operation == "cryptoIdentity") return ok({{"device", device}});
    if (operation == "cryptoSeal") {
      const Json sealed{{"format", "Tallowmere.VaultSnapshot"}, {"version", 1}, {"vaultID", r["id"]},
                        {"keyID", r["keyID"]},                  {"revision", r["revision"]},
                        {"sealed", r["plaintext"]}};
      return ok({{"ciphertext", common::base64_encode(sealed.dump())}});
    }
    if (operation == "cryptoOpenDocument") {
      const Json outer = Json::parse(*common::base64_decode(r.at("ciphertext").get<std::string>()));
      return ok({{"plaintext", outer.at("sealed")}});
    }
    if (operation == "head") return ok(remote());
    if (operation == "read") return ok(snapshot());
    if (operation == "publish") {
      if (r.value("device", "") != record.device || r.value("epoch", 0) != record.epoch) return failed("EDITOR_REVOKED");
      if (r.value("revision", 0) != record.revision) return failed("REVISION_CONFLICT");
      record.revision += 1;
      record.envelope = *common::base64_decode(r.at("ciphertext").get<std::string>());
      record.tag = "tag-" + std::to_string(record.revision);
      return ok(snapshot());
    }
    if (operation == "claim") {
      if (r.value("expectedChangeTag", "") != record.tag) return failed("REVISION_CONFLICT");
      record.device = r.value("device", "");
      record.epoch += 1;
      record.tag = "tag-claimed";
      return ok(snapshot());
    }
    return failed("INVALID_REQUEST");
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  std::vector<std::string> operations_;
  int cancels_ = 0;
  int held_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace sync_test
