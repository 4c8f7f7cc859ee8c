/*
 * Sends record, zone, share and account requests to a cloud store over HTTP POST and turns the
 * answers into typed results or errors. The CloudContainer operations build a JSON head and pass
 * it to call(), which sends one line of JSON, a newline and then raw asset bytes, and reads
 * answers in the same shape. Asset bytes of a fetched record go to a TempFile in a per-process
 * folder, which a lock file marks as in use; folders left by ended processes are swept when a new
 * one is made. The state shared between calls here is that folder, guarded by a mutex, and the
 * one-time set-up of libcurl. A record is normally fetched or filled through its setters, passed
 * to modify(), and then carries the new change tag that its next modify() sends.
 */
#include "icloud/cloud_container.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/paths.hpp"
#include "icloud/cloud_account.hpp"

namespace tallowmere::icloud {

namespace {

using common::Json;

// Codes this client makes itself; they travel in the same CloudStoreError as a code read from the
// store's answer in call(), so a caller sees one kind of error for both.
constexpr long kUnreachable = 3;
constexpr long kLostAnswer = 4;
constexpr long kNotAuthenticated = 9;
constexpr long kInternalError = 1;

std::string_view databaseName(CloudDatabase database) {
  return database == CloudDatabase::sharedDatabase ? "shared" : "private";
}

Json zoneJson(const ZoneID& zone) { return Json{{"zoneName", zone.zoneName}, {"ownerName", zone.ownerName}}; }

// Both names must be present and be strings, otherwise there is no zone; a half-filled ZoneID is
// never returned. Other members are ignored, so it also works on a larger object that carries the
// two names, as shareMetadata() relies on.
std::optional<ZoneID> zoneFrom(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = value.find("zoneName");
  auto owner = value.find("ownerName");
  if (name == value.end() || owner == value.end() || !name->is_string() || !owner->is_string()) return std::nullopt;
  return ZoneID{name->get<std::string>(), owner->get<std::string>()};
}

// Missing member, wrong type and a value that is not an object all give nullopt, so callers can
// pass unchecked parts of an answer. An empty string counts as present.
std::optional<std::string> stringMember(const Json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

const TransportError kMalformedAnswer = CloudStoreError{kInternalError};

// Whether a zone of an answer is the zone asked for: the same name, and the
// same owner, except that the private database may answer with the default
// owner's name whichever name of its owner was asked for. Nothing else is
// taken: this client never learns the user's own record name here.
bool sameZone(const ZoneID& asked, const ZoneID& answered, CloudDatabase database) {
  if (answered.zoneName != asked.zoneName) return false;
  if (answered.ownerName == asked.ownerName) return true;
  return database == CloudDatabase::privateDatabase && answered.ownerName == kCurrentUserOwnerName;
}

// A record as the store sent it. The asset bytes of the answer, if any,
// are in `download`.
StoreResult<CloudRecord> recordFrom(const Json& value, const std::shared_ptr<TempFile>& download,
                                    std::uint64_t downloaded) {
  CloudRecord record;
  auto type = stringMember(value, "recordType");
  auto name = stringMember(value, "recordName");
  auto zone = value.is_object() && value.contains("zone") ? zoneFrom(value["zone"]) : std::nullopt;
  // Type, name and zone are required. The members read below (change tag, fields, share,
  // participants, url) are optional and are left at their defaults when absent or of the wrong
  // type.
  if (!type || !name || !zone) return std::unexpected(kMalformedAnswer);
  record.recordType = *type;
  record.recordName = *name;
  record.zone = *zone;
  record.changeTag = stringMember(value, "changeTag");
  if (value.contains("fields") && value["fields"].is_object()) record.fields = value["fields"];
  for (auto& [field, typed] : record.fields.items()) {
    if (!typed.is_object() || typed.value("type", "") != "asset") continue;
    // The default of -1 makes a missing offset or size fail the test below, so the field stays an
    // asset but gets no file.
    const auto offset = typed.value("offset", std::int64_t{-1});
    const auto size = typed.value("size", std::int64_t{-1});
    // Offset and size describe this one answer, so they are dropped and the field takes the same
    // form that setAsset() gives it. With 500 bytes downloaded, offset 0 and size 500 attach the
    // file; size 400 does not, and asset() then returns null for the field.
    typed = Json{{"type", "asset"}};
    // One asset per record: the whole tail of the answer.
    if (download && offset == 0 && size >= 0 && static_cast<std::uint64_t>(size) == downloaded) {
      record.assets[field] = download;
    }
  }
  if (value.contains("share") && value["share"].is_object()) record.shareRecordName = stringMember(value["share"], "recordName");
  if (value.contains("participants") && value["participants"].is_array()) record.participants = value["participants"];
  record.url = stringMember(value, "url");
  return record;
}

// State of one HTTP exchange, shared by the two curl callbacks and read by call() afterwards. The
// flags tell why onBody() stopped, since curl reports a single write error for all of these cases.
// The pointers are borrowed from call() and must outlive the transfer.
struct Transfer {
  const Cancellation* cancellation = nullptr;
  const CallLimits* limits = nullptr;
  std::string head;
  bool headDone = false;
  TempFile* download = nullptr;
  std::uint64_t tailBytes = 0;
  bool writeFailed = false;
  bool headTooLong = false;
  bool tailTooLong = false;
};

// Splits the answer at its first newline: what comes before goes to `head`, the rest to the
// download file. Curl may cut the body anywhere, so the state carries over between calls. A chunk
// holding a head of 2 bytes, the newline and 3 more bytes adds 2 to the head, drops 3 from the
// view and writes 3 to the file. Returning less than size * count makes curl end the transfer with
// a write error.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view bytes(data, size * count);
  if (!transfer->headDone) {
    const auto end = bytes.find('\n');
    const std::size_t part = end == std::string_view::npos ? bytes.size() : end;
    // Compares with the room that is left instead of adding up sizes, so the sum cannot overflow;
    // the head never grows past the limit, so the subtraction cannot wrap either. With a limit of
    // 10 and 8 bytes held, a part of 3 is refused and a part of 2 fits. The newline is not
    // counted.
    if (part > transfer->limits->headBytes - transfer->head.size()) {
      transfer->headTooLong = true;
      return 0;
    }
    transfer->head.append(bytes.substr(0, part));
    // No newline yet: the whole chunk belonged to the head, and the next chunk continues it.
    if (end == std::string_view::npos) return size * count;
    transfer->headDone = true;
    bytes.remove_prefix(end + 1);
  }
  if (bytes.empty()) return size * count;
  if (bytes.size() > transfer->limits->tailBytes - transfer->tailBytes) {
    transfer->tailTooLong = true;
    return 0;
  }
  // Bytes after the head are an error when the call gave no file to hold them. call() tells this
  // apart from a failed write by looking at its `download` argument.
  if (transfer->download == nullptr || !transfer->download->write(bytes)) {
    transfer->writeFailed = true;
    return 0;
  }
  transfer->tailBytes += bytes.size();
  return size * count;
}

// A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which call() reports as
// cancelled. Curl also calls this while no data is moving, so a stalled transfer can still be
// cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancellation->cancelled() ? 1 : 0;
}

// Must run before the first curl handle is made, because the allocator has to be in place before
// libcurl allocates anything. Threads that arrive during the first run wait for it to finish.
void curlOnce() {
  static std::once_flag once;
  // Freed blocks of the HTTP client are wiped: its request buffers hold the
  // token's header line.
  std::call_once(once, [] {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                         wiping_calloc);
  });
}

}  // namespace

// ---- Temporary files -----------------------------------------------------------

namespace {

constexpr std::string_view kLockSuffix = ".lock";

// Takes the lock of a transfer folder without waiting; -1 when another
// process holds it or it cannot be opened.
int takeLock(const std::string& path, bool create) {
  // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps the
  // descriptor, and the lock with it, from passing to a program this process executes. The
  // returned descriptor is the lock: it is held until the descriptor is closed or the process
  // ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether `fd` is still the file at `path` (a sweep may have removed it
// between opening and locking).
bool stillAt(int fd, const std::string& path) {
  // Device and inode together identify a file, so a new file made under the same name is told
  // apart from the one held open.
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The transfer folder of this process and the lock that marks it as in use. All members are read
// and written under `mutex`. `lock` stays open while the folder is in use, because closing it
// would let another process's sweep remove the folder.
struct TransferFolder {
  std::mutex mutex;
  pid_t owner = 0;  // the process that made `path` (a forked child makes its own)
  std::string path;
  int lock = -1;
};

TransferFolder& transferFolder() {
  static auto* folder = new TransferFolder;  // lives as long as the process
  return *folder;
}

}  // namespace

// Removes what ended processes left under `root`. The test for life is the lock: the kernel drops
// it when its process ends, so a lock that can be taken marks a dead folder. Failures are passed
// over, and what remains is tried again by a later sweep.
void TempFile::sweep(const std::string& root) {
  std::error_code error;
  std::filesystem::directory_iterator entries(root, error);
  if (error) return;
  // The names are collected first because the loop below deletes entries, and whether a directory
  // iterator still shows entries removed during the walk is unspecified.
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : entries) paths.push_back(entry.path());
  for (const auto& path : paths) {
    const std::string name = path.filename().string();
    if (name.ends_with(kLockSuffix)) {
      const std::string lockPath = path.string();
      const int fd = takeLock(lockPath, false);
      if (fd < 0) continue;
      // Nobody runs there: the folder goes first, then its lock.
      std::filesystem::remove_all(lockPath.substr(0, lockPath.size() - kLockSuffix.size()), error);
      // The lock is still held here, so no other process can take it between the removal of the
      // folder and that of the lock file. The check avoids unlinking a newer file that has the
      // same name.
      if (stillAt(fd, lockPath)) ::unlink(lockPath.c_str());
      ::close(fd);
    } else {
      // A folder without its lock file, or a stray file: what an ended run
      // left (a live process makes its lock before its folder).
      struct stat info {};
      const std::string lockPath = path.string() + std::string(kLockSuffix);
      // A folder with a lock file is left to the branch above. If "abc" comes before "abc.lock",
      // it is skipped here and removed with its lock; if it comes after, it is already gone and
      // remove_all() has nothing to do.
      if (::lstat(lockPath.c_str(), &info) == 0) continue;
      std::filesystem::remove_all(path, error);
    }
  }
}

// Returns the folder of this process, making it on the first call and again in a forked child,
// whose process id no longer matches `owner`. The old state is dropped first, then dead folders
// are swept, then a new lock and folder are made, in that order.
StoreResult<std::string> TempFile::folder() {
  TransferFolder& state = transferFolder();
  std::lock_guard guard(state.mutex);
  if (state.owner == ::getpid() && !state.path.empty()) return state.path;
  // Closing the child's copy does not release the parent's lock: a flock lock belongs to the open
  // file that both share, and lasts until the last copy is closed.
  if (state.lock >= 0) ::close(state.lock);  // the parent's, inherited over fork
  state.lock = -1;
  state.path.clear();
  auto data = common::app_data_dir();
  if (!data) return std::unexpected(OperationFailure{"no transfer folder"});
  const std::string root = common::join_path(*data, "transfers");
  if (!common::create_private_dirs(root)) return std::unexpected(OperationFailure{"no transfer folder"});
  sweep(root);
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto name = Uuid::random();
    if (!name) return std::unexpected(OperationFailure{name.error()});
    const std::string path = common::join_path(root, name->lower());
    const std::string lockPath = path + std::string(kLockSuffix);
    const int fd = takeLock(lockPath, true);
    if (fd < 0) continue;
    // A sweep in another process may take and remove the new lock file between its opening and its
    // locking. The lock would then protect a name that no longer exists, so this attempt is given
    // up and the next one uses a fresh name.
    if (!stillAt(fd, lockPath) || ::mkdir(path.c_str(), 0700) != 0) {
      ::close(fd);
      continue;
    }
    state.owner = ::getpid();
    state.path = path;
    state.lock = fd;
    return path;
  }
  return std::unexpected(OperationFailure{"no transfer folder"});
}

// Makes an empty file readable by this user alone; the returned object owns both the descriptor
// and the file on disk.
StoreResult<std::shared_ptr<TempFile>> TempFile::create() {
  auto folder = TempFile::folder();
  if (!folder) return std::unexpected(folder.error());
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto name = Uuid::random();
    if (!name) return std::unexpected(OperationFailure{name.error()});
    std::string path = common::join_path(*folder, name->lower());
    // O_EXCL makes the call fail if the name exists, so an existing file is never opened or
    // overwritten. That case is tried again under a new name; other errors, such as a full disk,
    // end the loop at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::shared_ptr<TempFile>(new TempFile(std::move(path), fd));
    if (errno != EEXIST) break;
  }
  return std::unexpected(OperationFailure{"cannot make a temporary file"});
}

// The file disappears with its last owner, so a path taken from a TempFile is good only as long as
// some shared_ptr to it is held.
TempFile::~TempFile() {
  close();
  ::unlink(path_.c_str());
}

// A single write may take only a part of the bytes, so the loop goes on with the rest, and a call
// interrupted by a signal is repeated. On failure the file may already hold a part of the data.
StoreResult<void> TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(OperationFailure{"cannot write a temporary file"});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Can be called more than once, since the descriptor is set to -1 after the first time. The file
// itself stays on disk, and fetch() and modify() go on to use it by its path.
void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- Records -------------------------------------------------------------------

std::optional<std::int64_t> CloudRecord::integer(std::string_view name) const {
  auto found = fields.find(name);
  if (found == fields.end() || !found->is_object() || found->value("type", "") != "int64") return std::nullopt;
  auto text = stringMember(*found, "value");
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  // The whole text must be one decimal number in the range of int64. "-12" gives -12, while "12x"
  // stops early, "+12" and " 12" do not parse, and a number that is too large gives a range error;
  // each of these returns nullopt.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::optional<std::string> CloudRecord::string(std::string_view name) const {
  auto found = fields.find(name);
  if (found == fields.end() || !found->is_object() || found->value("type", "") != "string") return std::nullopt;
  return stringMember(*found, "value");
}

// The number is stored as decimal text, the form integer() reads back. As in the other setters,
// the name goes into `changed`, without which modify() would leave the field out for a record that
// already has a change tag.
void CloudRecord::setInteger(const std::string& name, std::int64_t value) {
  fields[name] = Json{{"type", "int64"}, {"value", std::to_string(value)}};
  changed.insert(name);
}

void CloudRecord::setString(const std::string& name, std::string value) {
  fields[name] = Json{{"type", "string"}, {"value", std::move(value)}};
  changed.insert(name);
}

void CloudRecord::setAsset(const std::string& name, std::shared_ptr<TempFile> file) {
  fields[name] = Json{{"type", "asset"}};
  assets[name] = std::move(file);
  changed.insert(name);
}

std::shared_ptr<TempFile> CloudRecord::asset(const std::string& name) const {
  auto found = assets.find(name);
  if (found == assets.end()) return nullptr;
  auto typed = fields.find(name);
  // The field's type decides, not the file map: setString() on a name that held an asset leaves
  // the old file in `assets`, and this check keeps it from being returned.
  if (typed == fields.end() || !typed->is_object() || typed->value("type", "") != "asset") return nullptr;
  return found->second;
}

// ---- Calls ---------------------------------------------------------------------

StoreResult<Json> CloudContainer::call(std::string_view kind, const Json& head, std::string_view tail,
                                       TempFile* download, const Cancellation& cancellation,
                                       const CloudAccount* signIn) const {
  // Does one request and returns the head of the answer, which is always a JSON object on success.
  // `tail` is sent after the head, and `download` receives the bytes after the answer's head; it
  // may be null when none are expected. A caller that has already read the account passes it as
  // `signIn`.
  if (cancellation.cancelled()) return std::unexpected(TransportError(TransportCode::cancelled));
  // The token is read into wiping memory once per call.
  std::optional<CloudAccount> read;
  if (signIn == nullptr) {
    read = readCloudAccount();
    if (!read) return std::unexpected(CloudStoreError{kNotAuthenticated});
    // Points into `read`, which lives to the end of this function, so the token stays valid until
    // the headers are built.
    signIn = &*read;
  }
  const CloudAccount* account = signIn;
  curlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(OperationFailure{"no HTTP client"});

  std::string body = head.dump();
  body.push_back('\n');
  body.append(tail);
  const std::string url = account->address + "/__cloud/" + std::string(kind);
  // Made at its full size, so that no smaller block with a part of the
  // token is freed unwiped; wiped once curl has its copy.
  constexpr std::string_view kBearer = "Authorization: Bearer ";
  std::string authorization;
  authorization.reserve(kBearer.size() + account->token.size());
  authorization.append(kBearer);
  authorization.append(account->token.view());
  const std::string container = "X-Cloud-Container: " + identifier_;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, authorization.c_str());
  headers = curl_slist_append(headers, container.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/x-cloud-records");
  // An empty Expect header stops curl from sending "Expect: 100-continue" and waiting for a reply
  // before it sends a larger body.
  headers = curl_slist_append(headers, "Expect:");
  wipe(authorization);

  Transfer transfer;
  transfer.cancellation = &cancellation;
  transfer.limits = &limits_;
  transfer.download = download;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed, so the token goes to the configured address alone. The 3xx status
  // then ends in the branch for statuses other than 200 below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which is needed when transfers run in more
  // than one thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The asterisk matches all hosts, so proxy settings from the environment are not used.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // There is no limit on the total time, so a large asset may take long. A transfer is dropped
  // when it stays below this speed for the given number of seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits_.lowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits_.lowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // Curl does not copy the data set here, nor the header list, so `body` and `headers` must stay
  // unchanged until the transfer is over. The size is set apart because asset bytes may contain
  // zeros, at which curl would otherwise stop.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Curl calls the progress function only with this option set to 0; without it a running transfer
  // could not be cancelled.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  wipe_stack_below();
  // The list holds its own copy of the token's header line.
  for (curl_slist* node = headers; node != nullptr; node = node->next) wipe(node->data, std::strlen(node->data));
  curl_slist_free_all(headers);

  switch (code) {
    case CURLE_OK: break;
    case CURLE_ABORTED_BY_CALLBACK: return std::unexpected(TransportError(TransportCode::cancelled));
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: return std::unexpected(CloudStoreError{kUnreachable});
    case CURLE_WRITE_ERROR:
      // An asset above the limit is refused as the whole one would be.
      if (transfer.tailTooLong) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
      // Without a file to write to, the same flag means that the store sent bytes nobody asked
      // for, which counts as a malformed answer below.
      if (transfer.writeFailed && download != nullptr) return std::unexpected(OperationFailure{"cannot keep an asset"});
      return std::unexpected(kMalformedAnswer);
    // Reached for the remaining curl errors, timeouts among them. The request may have arrived by
    // then, so a changing call may have taken effect although it reports failure.
    default: return std::unexpected(CloudStoreError{kLostAnswer});
  }
  auto parsed = common::parse_json(transfer.head);
  if (status != 200) {
    // A failed request can carry its own code in the head: status 409 with {"code": 7} returns
    // CloudStoreError{7}. Without an integer code the answer counts as malformed.
    if (parsed && parsed->is_object() && parsed->contains("code") && (*parsed)["code"].is_number_integer()) {
      return std::unexpected(CloudStoreError{(*parsed)["code"].get<long>()});
    }
    return std::unexpected(kMalformedAnswer);
  }
  // Callers rely on this check: they look up members of the answer without testing again that it
  // is an object.
  if (!parsed || !parsed->is_object()) return std::unexpected(kMalformedAnswer);
  return std::move(*parsed);
}

// Returns the position of the store's status word in `names`, so the order of that list is part of
// the result: "available" gives 1, and the 3 returned without a sign-in is the position of
// "noAccount". A missing or unknown word gives 0.
StoreResult<int> CloudContainer::accountStatus(const Cancellation& cancellation) const {
  // No sign-in: no account, and nobody asked.
  auto account = readCloudAccount();
  if (!account) return 3;
  auto answer = call("status", Json::object(), {}, nullptr, cancellation, &*account);
  if (!answer) return std::unexpected(answer.error());
  static constexpr std::string_view names[] = {"couldNotDetermine", "available", "restricted", "noAccount",
                                               "temporarilyUnavailable"};
  const auto status = stringMember(*answer, "status");
  for (int i = 0; i < 5; ++i) {
    if (status == names[i]) return i;
  }
  return 0;
}

StoreResult<std::string> CloudContainer::userRecordName(const Cancellation& cancellation) const {
  auto answer = call("user", Json::object(), {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  auto name = stringMember(*answer, "recordName");
  if (!name) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  return *name;
}

StoreResult<void> CloudContainer::saveZone(const std::string& zoneName, const Cancellation& cancellation) const {
  auto answer = call("zones/save", Json{{"database", "private"}, {"zoneName", zoneName}}, {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

StoreResult<std::vector<ZoneID>> CloudContainer::allZones(CloudDatabase database,
                                                          const Cancellation& cancellation) const {
  auto answer = call("zones/list", Json{{"database", databaseName(database)}}, {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->contains("zones") || !(*answer)["zones"].is_array())
    return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  std::vector<ZoneID> zones;
  for (const Json& item : (*answer)["zones"]) {
    auto zone = zoneFrom(item);
    // One bad entry fails the whole list, so a caller never takes a partial list for the complete
    // one.
    if (!zone) return std::unexpected(kMalformedAnswer);
    zones.push_back(std::move(*zone));
  }
  return zones;
}

StoreResult<CloudRecord> CloudContainer::fetch(CloudDatabase database, const ZoneID& zone,
                                               std::string_view recordName,
                                               const std::vector<std::string>* desiredKeys,
                                               const Cancellation& cancellation) const {
  Json head{{"database", databaseName(database)}, {"zone", zoneJson(zone)}, {"recordName", recordName}};
  std::shared_ptr<TempFile> download;
  // A null `desiredKeys` asks for the whole record, and a file is made to take its asset bytes.
  // With a list, even an empty one, there is no file, and an answer that carries asset bytes fails
  // in call().
  if (desiredKeys != nullptr) {
    head["desiredKeys"] = *desiredKeys;
  } else {
    auto file = TempFile::create();
    if (!file) return std::unexpected(file.error());
    download = std::move(*file);
  }
  auto answer = call("records/fetch", head, {}, download.get(), cancellation);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->contains("record")) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  std::uint64_t downloaded = 0;
  if (download) {
    download->close();
    std::error_code error;
    // The size on disk is what recordFrom() compares with the size the answer states. If the
    // record does not take the file, it is deleted when this function returns.
    downloaded = std::filesystem::file_size(download->path(), error);
    if (error) return std::unexpected(OperationFailure{"cannot size an asset"});
  }
  auto record = recordFrom((*answer)["record"], download, downloaded);
  if (!record) return record;
  // The store answers for the record asked for, or the answer is not trusted.
  if (record->recordName != recordName || !sameZone(zone, record->zone, database))
    return std::unexpected(kMalformedAnswer);
  return record;
}

// Sends all records in one request and updates them only after the whole answer has been checked.
// On an error return the caller's records keep their old tags and their `changed` sets, so the
// same changes are still marked for sending.
StoreResult<void> CloudContainer::modify(CloudDatabase database, const std::vector<CloudRecord*>& records,
                                         const Cancellation& cancellation) const {
  Json list = Json::array();
  std::string tail;
  for (const CloudRecord* record : records) {
    Json fields = Json::object();
    for (const auto& [name, typed] : record->fields.items()) {
      // A record without a change tag has not been saved yet as far as this client knows, so all
      // its fields are sent. With a tag, only the fields named in `changed` go out, and an
      // untouched asset needs no local file.
      if (!record->changeTag || record->changed.contains(name)) fields[name] = typed;
    }
    Json item{{"recordType", record->recordType},
              {"recordName", record->recordName},
              {"zone", zoneJson(record->zone)},
              {"fields", std::move(fields)}};
    if (record->changeTag) item["changeTag"] = *record->changeTag;
    if (record->shareRecordName) item["share"] = Json{{"recordName", *record->shareRecordName}};
    if (record->recordType == kShareRecordType) item["participants"] = record->participants;
    for (auto& [name, typed] : item["fields"].items()) {
      if (!typed.is_object() || typed.value("type", "") != "asset") continue;
      auto file = record->asset(name);
      // A field of asset type whose bytes were not fetched has no file, and it cannot be sent.
      if (!file) return std::unexpected(OperationFailure{"an asset without a file"});
      std::error_code error;
      const auto bytes = std::filesystem::file_size(file->path(), error);
      if (error) return std::unexpected(OperationFailure{"cannot size an asset"});
      // Assets are laid end to end in the tail, each field stating where its bytes start: files of
      // 10 and 5 bytes get offsets 0 and 10 and make a tail of 15. The whole tail is held in
      // memory until the call ends.
      const std::size_t offset = tail.size();
      tail.resize(offset + bytes);
      const int fd = ::open(file->path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(OperationFailure{"cannot read an asset"});
      std::size_t done = 0;
      while (done < bytes) {
        const ssize_t n = ::read(fd, tail.data() + offset + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        // The end of the file before `bytes` means it shrank after it was sized. The count check
        // after the loop turns that, like a read error, into a failure, so no zero padding from
        // resize() is sent as content.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      if (done != bytes) return std::unexpected(OperationFailure{"cannot read an asset"});
      // Changes the copy in `item`, not the record, whose own field keeps its plain asset form.
      typed = Json{{"type", "asset"}, {"offset", offset}, {"size", bytes}};
    }
    list.push_back(std::move(item));
  }
  auto answer = call("records/modify", Json{{"database", databaseName(database)}, {"records", list}}, tail, nullptr,
                     cancellation);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->contains("records") || !(*answer)["records"].is_array()) return std::unexpected(kMalformedAnswer);
  // Every object sent must come back saved, in its zone, with a change tag;
  // only then do the objects take the new tags (and a share its link).
  const Json& savedList = (*answer)["records"];
  // These point into `answer`, which must stay alive and unchanged until the loop that applies the
  // tags is done.
  std::vector<const Json*> saved;
  for (const CloudRecord* record : records) {
    const Json* match = nullptr;
    for (const Json& item : savedList) {
      if (stringMember(item, "recordName") != record->recordName) continue;
      auto zone = item.contains("zone") ? zoneFrom(item["zone"]) : std::nullopt;
      auto tag = stringMember(item, "changeTag");
      // An entry with the right name but the wrong zone or no tag is passed over, not refused at
      // once, because a later entry may be the match; records in different zones can share a name.
      if (!zone || !sameZone(record->zone, *zone, database) || !tag || tag->empty()) continue;
      match = &item;
      break;
    }
    if (match == nullptr) return std::unexpected(kMalformedAnswer);
    saved.push_back(match);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i]->changeTag = stringMember(*saved[i], "changeTag");
    // What was sent is now stored, so the next modify() sends only fields set after this point.
    records[i]->changed.clear();
    if (auto url = stringMember(*saved[i], "url")) records[i]->url = std::move(url);
  }
  return {};
}

StoreResult<void> CloudContainer::deleteRecord(CloudDatabase database, const ZoneID& zone,
                                               std::string_view recordName,
                                               const Cancellation& cancellation) const {
  auto answer = call("records/delete",
                     Json{{"database", databaseName(database)}, {"zone", zoneJson(zone)}, {"recordName", recordName}},
                     {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Turns an email address into the user record name the store knows it by. An answer without a
// participant, or one without a name, gives invalidRequest and not the malformed-answer error.
StoreResult<std::string> CloudContainer::lookupParticipant(std::string_view email,
                                                           const Cancellation& cancellation) const {
  auto answer = call("participants/lookup", Json{{"email", email}}, {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->contains("participant")) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  auto name = stringMember((*answer)["participant"], "userRecordName");
  if (!name) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  return *name;
}

StoreResult<ShareMetadata> CloudContainer::shareMetadata(std::string_view url,
                                                         const Cancellation& cancellation) const {
  auto answer = call("shares/metadata", Json{{"url", url}}, {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->contains("metadata")) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  const Json& metadata = (*answer)["metadata"];
  ShareMetadata out;
  auto container = stringMember(metadata, "containerIdentifier");
  if (!container) return std::unexpected(TransportError(VaultSyncError::invalidRequest));
  out.containerIdentifier = *container;
  // The root record is optional: without it `rootZone` is not set here and `rootRecordName` keeps
  // its default. The zone names are read from the root record object itself, not from a "zone"
  // member as in recordFrom().
  if (metadata.contains("rootRecord")) {
    out.rootZone = zoneFrom(metadata["rootRecord"]);
    out.rootRecordName = stringMember(metadata["rootRecord"], "recordName").value_or("");
  }
  return out;
}

StoreResult<void> CloudContainer::acceptShare(std::string_view url, const Cancellation& cancellation) const {
  auto answer = call("shares/accept", Json{{"url", url}}, {}, nullptr, cancellation);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace tallowmere::icloud
