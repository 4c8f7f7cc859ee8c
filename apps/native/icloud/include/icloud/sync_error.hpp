// Refusals of the cloud vault's synchronisation rules: malformed requests,
// records and fences, a lost editor role, an out-of-date view of the record,
// writes on a received share and counters at their limit. Carried as its
// text, which is also the code the transport answers.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace tallowmere::icloud {

enum class VaultSyncError {
  invalidRequest,    // INVALID_REQUEST
  editorRevoked,     // EDITOR_REVOKED
  revisionConflict,  // REVISION_CONFLICT
  readOnly,          // READ_ONLY
  revisionOverflow,  // REVISION_OVERFLOW
};

std::string_view errorCode(VaultSyncError error);
std::optional<VaultSyncError> parseVaultSyncError(std::string_view code);

inline std::ostream& operator<<(std::ostream& out, VaultSyncError error) { return out << errorCode(error); }

}  // namespace tallowmere::icloud
