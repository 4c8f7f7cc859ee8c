// The cloud vault store: one record zone per vault in the account's private
// database ("TallowmereVault-<vault id>"), holding one record "vault" of type
// "TallowmereVault" whose fields are the publisher fence (format, editor,
// epoch, revision) and the payload asset (the snapshot envelope). Vaults
// other accounts shared are read through the shared database and never
// written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "icloud/cloud_container.hpp"
#include "icloud/publisher_fence.hpp"
#include "icloud/vault_store.hpp"

namespace tallowmere::icloud {

inline constexpr std::string_view kVaultRecordType = "TallowmereVault";
inline constexpr std::string_view kVaultRecordName = "vault";
inline constexpr std::string_view kShareTitle = "Brannoway Private Vault";
// The hosts share links are issued under (names of our own under the
// reserved example domain; the stand-in record store issues its links under
// the first, and its list must stay equal to this one).
inline constexpr std::string_view kShareLinkHosts[] = {"www.vault-share.example", "vault-share.example"};

class CloudKitVaultStore final : public VaultStore {
 public:
  static constexpr std::uint64_t maximumBytes = 67'108'864;
  static constexpr std::size_t maximumCiphertextText = 89'478'489;

  explicit CloudKitVaultStore(std::string containerIdentifier) : container_(std::move(containerIdentifier)) {}

  StoreResult<bool> accountAvailable(const Cancellation& cancellation) override;
  StoreResult<std::string> accountIdentity(const Cancellation& cancellation) override;
  StoreResult<common::Json> list(const Cancellation& cancellation) override;
  StoreResult<common::Json> create(const Uuid& vaultID, const std::string& device, const std::string& ciphertext,
                                   const Cancellation& cancellation) override;
  StoreResult<common::Json> read(const ZoneID& zone, bool shared, const Cancellation& cancellation) override;
  StoreResult<common::Json> head(const ZoneID& zone, bool shared, const Cancellation& cancellation) override;
  StoreResult<common::Json> publish(const ZoneID& zone, bool shared, const std::string& device, std::int64_t epoch,
                                    std::int64_t revision, const std::string& ciphertext,
                                    const Cancellation& cancellation) override;
  StoreResult<common::Json> claim(const ZoneID& zone, bool shared, const std::string& device,
                                  std::int64_t expectedEpoch, std::int64_t expectedRevision,
                                  const std::string& expectedChangeTag, const Cancellation& cancellation) override;
  StoreResult<std::string> invite(const ZoneID& zone, const std::string& email,
                                  const Cancellation& cancellation) override;
  StoreResult<common::Json> accept(const std::string& url, const Cancellation& cancellation) override;
  StoreResult<void> stopSharing(const ZoneID& zone, const Cancellation& cancellation) override;

  // The vault a zone names: "TallowmereVault-" and a UUID; INVALID_REQUEST otherwise.
  static StoreResult<Uuid> vaultID(const ZoneID& zone);
  // The fence fields of a vault record; INVALID_REQUEST when any is wrong.
  static StoreResult<PublisherFence> fence(const CloudRecord& record);

 private:
  StoreResult<CloudRecord> record(const ZoneID& zone, CloudDatabase database, bool withPayload,
                                  const Cancellation& cancellation) const;
  StoreResult<common::Json> snapshot(const CloudRecord& record, bool shared) const;
  StoreResult<common::Json> withAsset(const std::string& ciphertext, const Uuid& vaultID, std::int64_t revision,
                                      const std::function<StoreResult<common::Json>(std::shared_ptr<TempFile>)>& body)
      const;
  StoreResult<void> save(const std::vector<CloudRecord*>& records, CloudDatabase database,
                         const Cancellation& cancellation) const;

  CloudContainer container_;
};

}  // namespace tallowmere::icloud
