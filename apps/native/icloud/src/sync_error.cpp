/*
 * Translates VaultSyncError values to code strings and back by scanning one shared table, so the
 * two directions cannot disagree.
 */
#include "icloud/sync_error.hpp"

#include <array>
#include <utility>

namespace tallowmere::icloud {

namespace {

constexpr std::array<std::pair<VaultSyncError, std::string_view>, 5> kSyncCodes{{
    {VaultSyncError::invalidRequest, "INVALID_REQUEST"},
    {VaultSyncError::editorRevoked, "EDITOR_REVOKED"},
    {VaultSyncError::revisionConflict, "REVISION_CONFLICT"},
    {VaultSyncError::readOnly, "READ_ONLY"},
    {VaultSyncError::revisionOverflow, "REVISION_OVERFLOW"},
}};

}  // namespace

std::string_view errorCode(VaultSyncError error) {
  for (const auto& [value, code] : kSyncCodes) {
    if (value == error) return code;
  }
  // A value without a row in the table gives an empty view.
  return {};
}

std::optional<VaultSyncError> parseVaultSyncError(std::string_view code) {
  for (const auto& [value, text] : kSyncCodes) {
    // The match is exact and case-sensitive: "read_only" is not recognised.
    if (text == code) return value;
  }
  return std::nullopt;
}

}  // namespace tallowmere::icloud
