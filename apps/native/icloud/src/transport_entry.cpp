#include "icloud/transport_entry.hpp"

#include "icloud/cloud_account.hpp"
#include "icloud/cloud_container.hpp"
#include "icloud/cloudkit_vault_store.hpp"

#include <algorithm>
#include <string>
#include <thread>

namespace tallowmere::icloud {

// ---- Account-change notices ----------------------------------------------

AccountChangeNotices& AccountChangeNotices::shared() {
  // Lives until the program ends; never destroyed under a running thread.
  static auto* notices = new AccountChangeNotices;
  return *notices;
}

void AccountChangeNotices::observe(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void AccountChangeNotices::post() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : observers) observer();
}

// ---- Background threads --------------------------------------------------

TaskPool& TaskPool::shared() {
  static auto* pool = new TaskPool;
  return *pool;
}

void TaskPool::run(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  const std::uint64_t number = nextJob_++;
  jobs_.push_back(Job{number, std::move(job)});
  if (waiting_ >= jobs_.size()) {
    ready_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { work(); }).detach();
  } catch (...) {
    lock.lock();
    --threads_;
    // No new thread. A job a thread has taken runs; one still queued waits
    // for a thread to be free; with no thread at all it is dropped, and the
    // caller learns from the exception that it never runs.
    const auto queued =
        std::find_if(jobs_.begin(), jobs_.end(), [number](const Job& queuedJob) { return queuedJob.number == number; });
    if (queued == jobs_.end() || threads_ > 0) return;
    jobs_.erase(queued);
    throw;
  }
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty()) {
      ++waiting_;
      ready_.wait(lock);
      --waiting_;
    }
    std::function<void()> job = std::move(jobs_.front().run);
    jobs_.erase(jobs_.begin());
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

// ---- Entry state ---------------------------------------------------------

TransportEntry::TransportEntry(std::shared_ptr<VaultTransportBridge> transport, AccountChangeNotices& notices,
                               TaskPool& pool, std::function<void()> startObserving)
    : transport_(std::move(transport)), notices_(notices), pool_(pool), startObserving_(std::move(startObserving)) {}

TransportEntry& TransportEntry::shared() {
  const VaultStoreFactory makeStore = [](const std::string& container) -> std::shared_ptr<VaultStore> {
    return std::make_shared<CloudKitVaultStore>(container);
  };
  // Changes of the cloud sign-in are watched from the first accepted
  // request on, whatever its operation; the watch starts on that request's
  // thread, never on the caller's. The transfer folder is made there too, so
  // what an ended run left goes before any transfer.
  static auto* entry = new TransportEntry(std::make_shared<VaultTransportBridge>(buildTransportSettings(), makeStore),
                                          AccountChangeNotices::shared(), TaskPool::shared(), [] {
                                            (void)TempFile::folder();
                                            watchCloudAccount(AccountChangeNotices::shared());
                                          });
  return *entry;
}

void TransportEntry::request(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length,
                             tallowmere_icloud_completion completion) {
  // Nobody could hear the answer.
  if (completion == nullptr) return;
  const auto answerLater = [this, id, completion](std::string_view frame) {
    pool_.run([id, completion, frame = std::string(frame)] {
      completion(id, reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<std::intptr_t>(frame.size()));
    });
  };
  // There is no old system to refuse here: every system this runs on is
  // supported.
  if (bytes == nullptr || length < 1 ||
      static_cast<std::uintmax_t>(length) > VaultTransportBridge::maximumRequestBytes) {
    answerLater(invalidRequestAnswer);
    return;
  }
  try {
    std::call_once(observing_, [this] { notices_.observe([this] { accountChanged(); }); });

    std::string buffer(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    auto task = std::make_shared<Task>();
    std::lock_guard lock(taskLock_);
    // Entered first: once the task is started nothing here can fail, so a
    // request is either started or answered below, never both.
    tasks_[id] = task;
    try {
      pool_.run([this, id, completion, task, buffer = std::move(buffer)]() mutable {
        if (startObserving_) {
          try {
            std::call_once(watching_, startObserving_);
          } catch (...) {
          }
        }
        std::string answer = transport_->request(buffer, task->cancellation);
        // Requests and answers may carry a recovery code: neither is left
        // behind in freed memory.
        wipe(buffer);
        std::string().swap(buffer);
        completion(id, reinterpret_cast<const std::uint8_t*>(answer.data()),
                   static_cast<std::intptr_t>(answer.size()));
        wipe(answer);
        std::lock_guard lock(taskLock_);
        tasks_.erase(id);
      });
    } catch (...) {
      tasks_.erase(id);
      throw;
    }
  } catch (...) {
    // No memory for the copy or no thread for the task: the request never
    // started, and still gets its one answer.
    try {
      answerLater(VaultTransportBridge::errorAnswer(errorCode(TransportCode::operationFailed)));
    } catch (...) {
    }
  }
}

void TransportEntry::cancel() {
  std::map<std::uint64_t, std::shared_ptr<Task>> running;
  {
    std::lock_guard lock(taskLock_);
    running.swap(tasks_);
  }
  for (auto& [id, task] : running) task->cancellation.cancel();
}

void TransportEntry::setAccountObserver(tallowmere_icloud_account_changed callback) {
  std::lock_guard lock(taskLock_);
  accountChangedCallback_ = callback;
}

void TransportEntry::accountChanged() {
  cancel();
  tallowmere_icloud_account_changed callback = nullptr;
  {
    std::lock_guard lock(taskLock_);
    callback = accountChangedCallback_;
  }
  if (callback != nullptr) callback();
}

std::size_t TransportEntry::runningRequests() {
  std::lock_guard lock(taskLock_);
  return tasks_.size();
}

}  // namespace tallowmere::icloud

extern "C" {

void tallowmere_icloud_request(uint64_t request_id, const uint8_t* bytes, intptr_t length,
                               tallowmere_icloud_completion completion) {
  // Nothing may unwind into the caller.
  try {
    tallowmere::icloud::TransportEntry::shared().request(request_id, bytes, length, completion);
  } catch (...) {
  }
}

void tallowmere_icloud_cancel(void) {
  try {
    tallowmere::icloud::TransportEntry::shared().cancel();
  } catch (...) {
  }
}

void tallowmere_icloud_account_observer(tallowmere_icloud_account_changed callback) {
  try {
    tallowmere::icloud::TransportEntry::shared().setAccountObserver(callback);
  } catch (...) {
  }
}
}
