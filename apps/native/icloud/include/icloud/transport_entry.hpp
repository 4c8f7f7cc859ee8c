// The state behind the transport's C entry points: the table of running
// requests, the registered account-change function and the account-change
// observer. The entry points use one process-wide instance; tests make
// their own with their own dispatcher and notice source.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "icloud/transport.h"
#include "icloud/transport_bridge.hpp"
#include "icloud/vault_store.hpp"

namespace tallowmere::icloud {

// Where account-change notices are posted. Observers run on the posting
// thread; they are never removed.
class AccountChangeNotices {
 public:
  static AccountChangeNotices& shared();

  void observe(std::function<void()> observer);
  void post();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> observers_;
};

// The background threads requests run on: a job waits only for a free thread,
// and a new thread is started whenever every thread is busy, so any number of
// requests run at the same time.
class TaskPool {
 public:
  static TaskPool& shared();
  void run(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  struct Job {
    std::uint64_t number;
    std::function<void()> run;
  };

  std::vector<Job> jobs_;
  std::uint64_t nextJob_ = 0;
  std::size_t waiting_ = 0;
  std::size_t threads_ = 0;  // started or being started
};

class TransportEntry {
 public:
  static constexpr std::string_view invalidRequestAnswer = R"({"ok":false,"error":"INVALID_REQUEST"})";

  // `startObserving`, when given, runs once, on the first accepted request's
  // thread before its dispatch: it starts the source of account-change notices.
  TransportEntry(std::shared_ptr<VaultTransportBridge> transport, AccountChangeNotices& notices,
                 TaskPool& pool = TaskPool::shared(), std::function<void()> startObserving = {});

  // The instance of the C entry points: the dispatcher of the build settings
  // on the system key store, watching the shared notice source.
  static TransportEntry& shared();

  void request(std::uint64_t id, const std::uint8_t* bytes, std::intptr_t length,
               tallowmere_icloud_completion completion);
  void cancel();
  void setAccountObserver(tallowmere_icloud_account_changed callback);

  // Requests in the table (tests).
  std::size_t runningRequests();

 private:
  struct Task {
    Cancellation cancellation;
  };

  void accountChanged();

  std::shared_ptr<VaultTransportBridge> transport_;
  AccountChangeNotices& notices_;
  TaskPool& pool_;
  std::once_flag observing_;
  std::function<void()> startObserving_;
  std::once_flag watching_;

  std::mutex taskLock_;
  std::map<std::uint64_t, std::shared_ptr<Task>> tasks_;
  tallowmere_icloud_account_changed accountChangedCallback_ = nullptr;
};

}  // namespace tallowmere::icloud
