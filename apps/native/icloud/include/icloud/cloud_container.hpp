// A small client of the cloud record store: account status and user record,
// record zones, records with typed fields and one asset each, the guarded
// atomic save, shares, share participants and share links. It speaks HTTP to
// the store named by the cloud sign-in (cloud_account.hpp), read again for
// every call.
//
// Failures: CloudStoreError with the store's numeric code (an unreachable
// store is 3, a lost answer 4, no sign-in 9), TransportCode::cancelled when
// the request was cancelled while a call ran, OperationFailure for local
// file trouble.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "icloud/request.hpp"
#include "icloud/vault_store.hpp"

namespace tallowmere::icloud {

enum class CloudDatabase { privateDatabase, sharedDatabase };

// The record type of shares.
inline constexpr std::string_view kShareRecordType = "cloudkit.share";

// A file of this process in its transfer folder, made exclusively with mode
// 0600 under a random name; removed when the last holder lets go.
//
// Transfer folders: <app data dir>/transfers/<name>/, one per process, each
// beside a lock file <name>.lock that its process holds (flock) while it
// runs. The first file of a process makes its folder and first removes every
// folder whose lock nobody holds, so what a killed run left goes at the next
// start.
class TempFile {
 public:
  static StoreResult<std::shared_ptr<TempFile>> create();
  // This process's transfer folder, made (and the folders of ended runs
  // removed) at the first call of a process.
  static StoreResult<std::string> folder();
  // Removes from `root` the folders (and stray files) of processes that no
  // longer run; folders whose lock is held stay.
  static void sweep(const std::string& root);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }
  // Writes all of `bytes` at the current position.
  StoreResult<void> write(std::string_view bytes);
  // Closes the descriptor (the file stays until destruction).
  void close();

 private:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

struct CloudRecord {
  std::string recordType;
  std::string recordName;
  ZoneID zone;
  // The tag of the stored copy this object was fetched as (or last saved
  // as); none for a new object.
  std::optional<std::string> changeTag;
  // Field name to its typed value: {"type":"int64","value":"<decimal>"},
  // {"type":"string","value":...} or {"type":"asset"}; anything else the
  // store sent is kept as it came.
  common::Json fields = common::Json::object();
  // Fields set since the object was fetched or saved: a save of a stored
  // record sends only these, and the store keeps the others as they are.
  std::set<std::string> changed;
  // Local files of asset fields.
  std::map<std::string, std::shared_ptr<TempFile>> assets;
  // The share whose root this record is.
  std::optional<std::string> shareRecordName;
  // Shares only: participants ({"userRecordName", "permission", ...}), the
  // link (set by the store on the first save), title and public permission
  // are fields.
  common::Json participants = common::Json::array();
  std::optional<std::string> url;

  std::optional<std::int64_t> integer(std::string_view name) const;
  std::optional<std::string> string(std::string_view name) const;
  void setInteger(const std::string& name, std::int64_t value);
  void setString(const std::string& name, std::string value);
  void setAsset(const std::string& name, std::shared_ptr<TempFile> file);
  // The local file of an asset field, or none.
  std::shared_ptr<TempFile> asset(const std::string& name) const;
};

struct ShareMetadata {
  std::string containerIdentifier;
  // The share's root record, when it has one.
  std::optional<ZoneID> rootZone;
  std::string rootRecordName;
};

// Bounds of one store call. The answer's first line (the JSON head) and its
// tail (the asset bytes) are refused as soon as they pass their limit; a
// transfer slower than `lowSpeedBytes` a second for `lowSpeedSeconds` ends as
// a lost answer.
struct CallLimits {
  std::size_t headBytes = 4'194'304;
  std::uint64_t tailBytes = 67'108'864;
  long lowSpeedBytes = 512;
  long lowSpeedSeconds = 30;
};

class CloudContainer {
 public:
  explicit CloudContainer(std::string identifier, CallLimits limits = {})
      : identifier_(std::move(identifier)), limits_(limits) {}
  const std::string& identifier() const { return identifier_; }

  // 0 could not determine, 1 available, 2 restricted, 3 no account,
  // 4 temporarily unavailable. Without a sign-in: 3, and no store is asked.
  StoreResult<int> accountStatus(const Cancellation& cancellation) const;
  StoreResult<std::string> userRecordName(const Cancellation& cancellation) const;

  StoreResult<void> saveZone(const std::string& zoneName, const Cancellation& cancellation) const;
  StoreResult<std::vector<ZoneID>> allZones(CloudDatabase database, const Cancellation& cancellation) const;

  // One record; with `desiredKeys` only those fields (and then no asset). An
  // answer naming another record, zone or owner is a malformed answer.
  StoreResult<CloudRecord> fetch(CloudDatabase database, const ZoneID& zone, std::string_view recordName,
                                 const std::vector<std::string>* desiredKeys, const Cancellation& cancellation) const;
  // Saves all records or none, each only while the stored copy still has
  // the object's change tag (code 14 otherwise). On success every object
  // carries its new change tag (and a share its link); an answer that does
  // not list every record saved, with its zone and change tag, is a
  // malformed answer.
  StoreResult<void> modify(CloudDatabase database, const std::vector<CloudRecord*>& records,
                           const Cancellation& cancellation) const;
  StoreResult<void> deleteRecord(CloudDatabase database, const ZoneID& zone, std::string_view recordName,
                                 const Cancellation& cancellation) const;

  // The user record name of the account with this e-mail address.
  StoreResult<std::string> lookupParticipant(std::string_view email, const Cancellation& cancellation) const;
  StoreResult<ShareMetadata> shareMetadata(std::string_view url, const Cancellation& cancellation) const;
  StoreResult<void> acceptShare(std::string_view url, const Cancellation& cancellation) const;

 private:
  // One call, with the sign-in read for it (or the one the caller read).
  StoreResult<common::Json> call(std::string_view kind, const common::Json& head, std::string_view tail,
                                 TempFile* download, const Cancellation& cancellation,
                                 const struct CloudAccount* signIn = nullptr) const;

  std::string identifier_;
  CallLimits limits_;
};

}  // namespace tallowmere::icloud
