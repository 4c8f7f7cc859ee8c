/*
 * Decides who may publish next, from a device, an epoch and a revision. The fence is not changed
 * in place: publish and claim are const and return a successor built by make, which checks the
 * ranges again. Publishing raises the revision, claiming raises the epoch.
 */
#include "icloud/publisher_fence.hpp"

namespace tallowmere::icloud {

std::expected<PublisherFence, VaultSyncError> PublisherFence::make(std::string device, std::int64_t epoch,
                                                                  std::int64_t revision) {
  if (device.empty() || device.size() > 128 || epoch < 1 || epoch > maximumCounter || revision < 1 ||
      revision > maximumCounter) {
    return std::unexpected(VaultSyncError::invalidRequest);
  }
  return PublisherFence(std::move(device), epoch, revision);
}

std::expected<PublisherFence, VaultSyncError> PublisherFence::publish(const std::string& device,
                                                                      std::int64_t epoch, std::int64_t revision,
                                                                      bool owner) const {
  if (!owner) return std::unexpected(VaultSyncError::readOnly);
  // Tested before the revision, so a displaced editor hears editorRevoked even if its revision is
  // stale as well.
  if (device != device_ || epoch != epoch_) return std::unexpected(VaultSyncError::editorRevoked);
  if (revision != revision_) return std::unexpected(VaultSyncError::revisionConflict);
  if (revision_ == maximumCounter) return std::unexpected(VaultSyncError::revisionOverflow);
  return make(device, epoch, revision_ + 1);
}

std::expected<PublisherFence, VaultSyncError> PublisherFence::claim(const std::string& device, bool owner) const {
  if (!owner) return std::unexpected(VaultSyncError::readOnly);
  if (epoch_ == maximumCounter) return std::unexpected(VaultSyncError::revisionOverflow);
  // Claiming at epoch 3, revision 7 gives epoch 4, revision 7; a publish that still names epoch 3
  // is then refused, even from the same device.
  return make(device, epoch_ + 1, revision_);
}

}  // namespace tallowmere::icloud
