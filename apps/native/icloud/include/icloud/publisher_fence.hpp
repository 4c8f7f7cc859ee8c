// The single-editor rule of a cloud vault: the device that may upload the
// next revision, the epoch that grows with every takeover and the revision
// of the stored snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "icloud/sync_error.hpp"

namespace tallowmere::icloud {

class PublisherFence {
 public:
  static constexpr std::int64_t maximumCounter = 9'007'199'254'740'991;  // 2^53 - 1

  // INVALID_REQUEST unless the device is 1 to 128 bytes and both counters
  // are 1 to maximumCounter.
  static std::expected<PublisherFence, VaultSyncError> make(std::string device, std::int64_t epoch,
                                                           std::int64_t revision);

  const std::string& device() const { return device_; }
  std::int64_t epoch() const { return epoch_; }
  std::int64_t revision() const { return revision_; }

  // The fence after the editor uploads the next revision: READ_ONLY for a
  // non-owner, EDITOR_REVOKED for another device or epoch, REVISION_CONFLICT
  // for another revision, REVISION_OVERFLOW at the limit.
  std::expected<PublisherFence, VaultSyncError> publish(const std::string& device, std::int64_t epoch,
                                                        std::int64_t revision, bool owner) const;
  // The fence after `device` takes over: the next epoch, the same revision.
  std::expected<PublisherFence, VaultSyncError> claim(const std::string& device, bool owner) const;

  friend bool operator==(const PublisherFence&, const PublisherFence&) = default;

 private:
  PublisherFence(std::string device, std::int64_t epoch, std::int64_t revision)
      : device_(std::move(device)), epoch_(epoch), revision_(revision) {}

  std::string device_;
  std::int64_t epoch_ = 0;
  std::int64_t revision_ = 0;
};

}  // namespace tallowmere::icloud
