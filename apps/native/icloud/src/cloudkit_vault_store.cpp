/*
 * Keeps a vault's encrypted snapshot as one CloudKit record in a zone of its own, whose name is a
 * fixed prefix plus the vault's UUID. The record pairs a payload asset with a fence of editor,
 * epoch and revision. A write checks the ciphertext, puts it in a temporary file, changes the
 * record's fields and saves; snapshot() then builds the reply from the saved record, the same way
 * it does for a read. Methods that are given a zone check its name before using the network, and
 * vaults in the shared database can be read but not published or claimed.
 */
#include "icloud/cloudkit_vault_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "icloud/envelope.hpp"

namespace tallowmere::icloud {

namespace {

using common::Json;

const TransportError kInvalid = VaultSyncError::invalidRequest;
const TransportError kCancelled = TransportCode::cancelled;

constexpr long kUnknownItem = 11;

// The fields a fetch asks for when the payload is not wanted, so that head() and list() do not
// pull down a whole snapshot. fence() needs these four: a field it comes to require must be added
// here too, or both methods would answer invalidRequest for good records.
const std::vector<std::string>& fenceKeys() {
  static const std::vector<std::string> keys = {"format", "editor", "epoch", "revision"};
  return keys;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Scheme and host of an absolute URL; the host is empty when there is none.
struct UrlParts {
  std::string scheme;
  std::string host;
};

// Splits only as far as accept() needs to judge a link. The scheme keeps its case while the host
// is lowered, so that hosts differing only in case compare equal. Without a colon both parts stay
// empty; without "//" after it only the scheme is set.
UrlParts urlParts(std::string_view url) {
  UrlParts parts;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return parts;
  parts.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return parts;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host begins after the last '@': in "a@b@c" it is "c". Taking the text before it would let
  // a user name pass for a host in the check in accept().
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IPv6 address has colons of its own, so it is cut after its ']' and not at the first colon.
  // With no ']' find() gives npos, npos + 1 wraps to 0, and the host is left empty.
  if (authority.starts_with('[')) {
    authority = authority.substr(0, authority.find(']') + 1);
  } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  parts.host = lowerAscii(authority);
  return parts;
}

// Reads exactly `size` bytes, the size measured by the caller beforehand. A file that has shrunk
// since then is a failure, while bytes added to it are not read. The descriptor is closed before
// the count is judged, so full and short reads both release it.
StoreResult<std::string> readWhole(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OperationFailure{"cannot open an asset"});
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != size) return std::unexpected(OperationFailure{"cannot read an asset"});
  return bytes;
}

}  // namespace

// ---- Inner operations ------------------------------------------------------------

StoreResult<Uuid> CloudKitVaultStore::vaultID(const ZoneID& zone) {
  if (!zone.zoneName.starts_with(kVaultZonePrefix)) return std::unexpected(kInvalid);
  auto id = Uuid::parse(std::string_view(zone.zoneName).substr(kVaultZonePrefix.size()));
  if (!id) return std::unexpected(kInvalid);
  return *id;
}

StoreResult<PublisherFence> CloudKitVaultStore::fence(const CloudRecord& record) {
  if (record.recordType != kVaultRecordType || record.integer("format") != 1) return std::unexpected(kInvalid);
  auto editor = record.string("editor");
  auto epoch = record.integer("epoch");
  auto revision = record.integer("revision");
  if (!editor || !epoch || !revision) return std::unexpected(kInvalid);
  auto fence = PublisherFence::make(*editor, *epoch, *revision);
  if (!fence) return std::unexpected(TransportError(fence.error()));
  return *fence;
}

StoreResult<CloudRecord> CloudKitVaultStore::record(const ZoneID& zone, CloudDatabase database, bool withPayload,
                                                    const Cancellation& cancellation) const {
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  return container_.fetch(database, zone, kVaultRecordName, withPayload ? nullptr : &fenceKeys(), cancellation);
}

// Builds the reply with ciphertext, for reads and after writes alike, and proves that the parts
// belong together: the envelope must carry the vault named by the zone and the revision in the
// fence. A payload of revision 6 under a fence at 7 is therefore an error and is not returned.
StoreResult<Json> CloudKitVaultStore::snapshot(const CloudRecord& record, bool shared) const {
  auto current = fence(record);
  if (!current) return std::unexpected(current.error());
  auto file = record.asset("payload");
  if (!file) return std::unexpected(kInvalid);
  std::error_code error;
  const auto size = std::filesystem::file_size(file->path(), error);
  if (error) return std::unexpected(OperationFailure{"cannot size the payload"});
  if (size > maximumBytes) return std::unexpected(kInvalid);
  auto bytes = readWhole(file->path(), size);
  if (!bytes) return std::unexpected(bytes.error());
  auto vault = vaultID(record.zone);
  if (!vault) return std::unexpected(vault.error());
  auto envelope = validatedSnapshotEnvelope(*bytes, *vault, current->revision());
  if (!envelope) return std::unexpected(TransportError(envelope.error()));
  Json out{{"zone", record.zone.zoneName},
           {"owner", record.zone.ownerName},
           {"shared", shared},
           {"device", current->device()},
           {"epoch", current->epoch()},
           {"revision", current->revision()},
           {"ciphertext", common::base64_encode(envelope->encode())}};
  if (record.changeTag) out["changeTag"] = *record.changeTag;
  return out;
}

// Runs `body` only once the ciphertext has passed its checks and lies complete in a closed file.
// Bad input is thus refused before create() makes a zone or publish() saves. The length of the
// text is checked before decoding and the decoded size after it. What is stored is the envelope
// encoded anew, so spacing and member order in the caller's text do not matter.
StoreResult<Json> CloudKitVaultStore::withAsset(
    const std::string& ciphertext, const Uuid& vault, std::int64_t revision,
    const std::function<StoreResult<Json>(std::shared_ptr<TempFile>)>& body) const {
  if (ciphertext.size() > maximumCiphertextText) return std::unexpected(kInvalid);
  auto decoded = common::base64_decode(ciphertext);
  if (!decoded || decoded->empty() || decoded->size() > maximumBytes) return std::unexpected(kInvalid);
  auto envelope = validatedSnapshotEnvelope(*decoded, vault, revision);
  if (!envelope) return std::unexpected(TransportError(envelope.error()));
  auto file = TempFile::create();
  if (!file) return std::unexpected(file.error());
  auto written = (*file)->write(envelope->encode());
  (*file)->close();
  if (!written) return std::unexpected(written.error());
  // The file goes when the last record holding it does.
  return body(std::move(*file));
}

// Takes pointers because the records are also an output: after the save, callers go on reading
// them, invite() for the share's URL and the others through snapshot().
StoreResult<void> CloudKitVaultStore::save(const std::vector<CloudRecord*>& records, CloudDatabase database,
                                           const Cancellation& cancellation) const {
  return container_.modify(database, records, cancellation);
}

// ---- Account ---------------------------------------------------------------------

StoreResult<bool> CloudKitVaultStore::accountAvailable(const Cancellation& cancellation) {
  auto status = container_.accountStatus(cancellation);
  if (!status) return std::unexpected(status.error());
  switch (*status) {
    case 1:  // available
      return true;
    case 0:  // could not determine
    case 4:  // temporarily unavailable
      // The account is still there but cannot be reached now: a failure to
      // try again, not an account that is gone.
      return std::unexpected(TransportError(TransportCode::temporarilyUnavailable));
    default:  // restricted, no account
      return false;
  }
}

StoreResult<std::string> CloudKitVaultStore::accountIdentity(const Cancellation& cancellation) {
  auto name = container_.userRecordName(cancellation);
  if (!name) return std::unexpected(name.error());
  return crypto::sha256_hex(*name);
}

// ---- Vaults ----------------------------------------------------------------------

StoreResult<Json> CloudKitVaultStore::list(const Cancellation& cancellation) {
  Json entries = Json::array();
  // Private vaults come first, then shared ones. There is no partial list: apart from the missing
  // record handled below, the first failure in either database drops the entries gathered so far.
  for (const bool shared : {false, true}) {
    const auto database = shared ? CloudDatabase::sharedDatabase : CloudDatabase::privateDatabase;
    auto zones = container_.allZones(database, cancellation);
    if (!zones) return std::unexpected(zones.error());
    for (const ZoneID& zone : *zones) {
      if (!zone.zoneName.starts_with(kVaultZonePrefix)) continue;
      if (cancellation.cancelled()) return std::unexpected(kCancelled);
      auto found = container_.fetch(database, zone, kVaultRecordName, &fenceKeys(), cancellation);
      if (!found) {
        // A zone can exist without its vault record, for example when create() saved the zone and
        // then failed to save the record. Such a zone is passed over; any other error ends the
        // listing.
        if (const auto* store = std::get_if<CloudStoreError>(&found.error().value());
            store != nullptr && store->code == kUnknownItem) {
          continue;
        }
        return std::unexpected(found.error());
      }
      if (!vaultID(zone)) return std::unexpected(kInvalid);
      auto current = fence(*found);
      if (!current) return std::unexpected(kInvalid);
      entries.push_back(Json{{"zone", zone.zoneName},
                             {"owner", zone.ownerName},
                             {"shared", shared},
                             {"device", current->device()},
                             {"epoch", current->epoch()},
                             {"revision", current->revision()}});
    }
  }
  return entries;
}

StoreResult<Json> CloudKitVaultStore::create(const Uuid& vault, const std::string& device,
                                             const std::string& ciphertext, const Cancellation& cancellation) {
  // A new vault starts at epoch 1, revision 1, and the envelope must carry revision 1 as well.
  // Making the fence first lets a bad `device` fail before anything is decoded or sent.
  auto first = PublisherFence::make(device, 1, 1);
  if (!first) return std::unexpected(TransportError(first.error()));
  return withAsset(ciphertext, vault, 1, [&](std::shared_ptr<TempFile> asset) -> StoreResult<Json> {
    if (cancellation.cancelled()) return std::unexpected(kCancelled);
    const std::string zoneName = std::string(kVaultZonePrefix) + vault.lower();
    // A record can only be saved in a zone that exists, so the zone goes first. If a later step
    // fails, the zone stays behind and list() skips it while it has no record.
    auto zone = container_.saveZone(zoneName, cancellation);
    if (!zone) return std::unexpected(zone.error());
    CloudRecord record;
    record.recordType = kVaultRecordType;
    record.recordName = kVaultRecordName;
    record.zone = ZoneID{zoneName, std::string(kCurrentUserOwnerName)};
    record.setInteger("format", 1);
    record.setString("editor", first->device());
    record.setInteger("epoch", 1);
    record.setInteger("revision", 1);
    record.setAsset("payload", std::move(asset));
    auto saved = save({&record}, CloudDatabase::privateDatabase, cancellation);
    if (!saved) return std::unexpected(saved.error());
    return snapshot(record, false);
  });
}

StoreResult<Json> CloudKitVaultStore::read(const ZoneID& zone, bool shared, const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  auto found =
      record(zone, shared ? CloudDatabase::sharedDatabase : CloudDatabase::privateDatabase, true, cancellation);
  if (!found) return std::unexpected(found.error());
  return snapshot(*found, shared);
}

// Answers from the fence fields alone, so a caller can see whether a vault has moved on without
// downloading it. The payload is not checked here, and the reply has neither ciphertext nor change
// tag.
StoreResult<Json> CloudKitVaultStore::head(const ZoneID& zone, bool shared, const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  auto found =
      record(zone, shared ? CloudDatabase::sharedDatabase : CloudDatabase::privateDatabase, false, cancellation);
  if (!found) return std::unexpected(found.error());
  auto current = fence(*found);
  if (!current) return std::unexpected(current.error());
  return Json{{"zone", zone.zoneName},           {"owner", zone.ownerName},     {"shared", shared},
              {"device", current->device()},     {"epoch", current->epoch()},   {"revision", current->revision()}};
}

StoreResult<Json> CloudKitVaultStore::publish(const ZoneID& zone, bool shared, const std::string& device,
                                              std::int64_t epoch, std::int64_t revision,
                                              const std::string& ciphertext, const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  if (shared) return std::unexpected(TransportError(VaultSyncError::readOnly));
  auto found = record(zone, CloudDatabase::privateDatabase, true, cancellation);
  if (!found) return std::unexpected(found.error());
  auto current = fence(*found);
  if (!current) return std::unexpected(current.error());
  // The next fence is worked out before the ciphertext is looked at, because withAsset() needs the
  // new revision: the envelope must have been sealed for exactly that one.
  auto next = current->publish(device, epoch, revision, true);
  if (!next) return std::unexpected(TransportError(next.error()));
  return withAsset(ciphertext, *vault, next->revision(), [&](std::shared_ptr<TempFile> asset) -> StoreResult<Json> {
    found->setAsset("payload", std::move(asset));
    found->setString("editor", next->device());
    found->setInteger("epoch", next->epoch());
    found->setInteger("revision", next->revision());
    auto saved = save({&*found}, CloudDatabase::privateDatabase, cancellation);
    if (!saved) return std::unexpected(saved.error());
    return snapshot(*found, false);
  });
}

// Makes `device` the editor without touching the content. The epoch goes up by one and the
// revision stays, since the stored envelope names its revision and would no longer match a higher
// one: epoch 3, revision 7 becomes epoch 4, revision 7. The caller must name the tag, epoch and
// revision it has seen, and a difference in any of them is a conflict.
StoreResult<Json> CloudKitVaultStore::claim(const ZoneID& zone, bool shared, const std::string& device,
                                            std::int64_t expectedEpoch, std::int64_t expectedRevision,
                                            const std::string& expectedChangeTag, const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  if (shared) return std::unexpected(TransportError(VaultSyncError::readOnly));
  if (expectedChangeTag.empty() || expectedChangeTag.size() > 1024) return std::unexpected(kInvalid);
  auto found = record(zone, CloudDatabase::privateDatabase, true, cancellation);
  if (!found) return std::unexpected(found.error());
  auto current = fence(*found);
  if (!current) return std::unexpected(current.error());
  if (found->changeTag != expectedChangeTag || current->epoch() != expectedEpoch ||
      current->revision() != expectedRevision) {
    return std::unexpected(TransportError(VaultSyncError::revisionConflict));
  }
  // The stored payload must be this vault's snapshot of that revision.
  auto stored = snapshot(*found, false);
  if (!stored) return std::unexpected(stored.error());
  if (expectedEpoch == PublisherFence::maximumCounter)
    return std::unexpected(TransportError(VaultSyncError::revisionOverflow));
  auto next = PublisherFence::make(device, expectedEpoch + 1, expectedRevision);
  if (!next) return std::unexpected(TransportError(next.error()));
  found->setString("editor", next->device());
  found->setInteger("epoch", next->epoch());
  found->setInteger("revision", next->revision());
  auto saved = save({&*found}, CloudDatabase::privateDatabase, cancellation);
  if (!saved) return std::unexpected(saved.error());
  return snapshot(*found, false);
}

// ---- Sharing ---------------------------------------------------------------------

StoreResult<std::string> CloudKitVaultStore::invite(const ZoneID& zone, const std::string& email,
                                                    const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  if (email.find('@') == std::string::npos || email.size() > 254) return std::unexpected(kInvalid);
  auto root = record(zone, CloudDatabase::privateDatabase, true, cancellation);
  if (!root) return std::unexpected(root.error());

  CloudRecord share;
  // A vault has one share. A second invitation extends the share the root record names, so people
  // invited earlier keep their entries.
  if (root->shareRecordName) {
    auto existing = container_.fetch(CloudDatabase::privateDatabase, root->zone, *root->shareRecordName, nullptr,
                                     cancellation);
    if (!existing) return std::unexpected(existing.error());
    if (existing->recordType != kShareRecordType) return std::unexpected(kInvalid);
    share = std::move(*existing);
  } else {
    auto id = Uuid::random();
    if (!id) return std::unexpected(OperationFailure{id.error()});
    share.recordType = kShareRecordType;
    share.recordName = "Share-" + id->lower();
    share.zone = root->zone;
    root->shareRecordName = share.recordName;
  }
  // Set on every invitation, on an existing share too: holding the link is not enough, a reader
  // must be listed as a participant.
  share.setString("publicPermission", "none");
  share.setString("title", std::string(kShareTitle));

  auto participant = container_.lookupParticipant(email, cancellation);
  if (!participant) return std::unexpected(participant.error());
  // Looks for the person by user record name, so that inviting somebody twice resets the entry to
  // read-only and does not add a second one.
  auto listed = std::find_if(share.participants.begin(), share.participants.end(), [&](const Json& entry) {
    return entry.is_object() && entry.value("userRecordName", "") == *participant;
  });
  if (listed == share.participants.end()) {
    share.participants.push_back(Json{{"userRecordName", *participant}, {"permission", "readOnly"}});
  } else {
    (*listed)["permission"] = "readOnly";
  }

  // CloudKit wants a new share saved together with its root record, so both go in one call. The
  // URL is read after it, as a new share has none before.
  auto saved = save({&*root, &share}, CloudDatabase::privateDatabase, cancellation);
  if (!saved) return std::unexpected(saved.error());
  if (!share.url) return std::unexpected(kInvalid);
  return *share.url;
}

StoreResult<void> CloudKitVaultStore::stopSharing(const ZoneID& zone, const Cancellation& cancellation) {
  auto vault = vaultID(zone);
  if (!vault) return std::unexpected(vault.error());
  auto root = record(zone, CloudDatabase::privateDatabase, true, cancellation);
  if (!root) return std::unexpected(root.error());
  // Nothing to stop counts as success, so the call can be repeated.
  if (!root->shareRecordName) return {};
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  return container_.deleteRecord(CloudDatabase::privateDatabase, root->zone, *root->shareRecordName, cancellation);
}

StoreResult<Json> CloudKitVaultStore::accept(const std::string& url, const Cancellation& cancellation) {
  // The link's scheme and host are checked before the container sees it, and the container named
  // by its metadata before the share is accepted, so a foreign share is refused without joining
  // it.
  const UrlParts parts = urlParts(url);
  if (parts.scheme != "https") return std::unexpected(kInvalid);
  if (std::find(std::begin(kShareLinkHosts), std::end(kShareLinkHosts), parts.host) == std::end(kShareLinkHosts))
    return std::unexpected(kInvalid);
  auto metadata = container_.shareMetadata(url, cancellation);
  if (!metadata) return std::unexpected(metadata.error());
  if (metadata->containerIdentifier != container_.identifier()) return std::unexpected(kInvalid);
  if (cancellation.cancelled()) return std::unexpected(kCancelled);
  auto accepted = container_.acceptShare(url, cancellation);
  if (!accepted) return std::unexpected(accepted.error());
  if (!metadata->rootZone) return std::unexpected(kInvalid);
  auto vault = vaultID(*metadata->rootZone);
  if (!vault) return std::unexpected(vault.error());
  auto found = record(*metadata->rootZone, CloudDatabase::sharedDatabase, true, cancellation);
  if (!found) return std::unexpected(found.error());
  return snapshot(*found, true);
}

}  // namespace tallowmere::icloud
