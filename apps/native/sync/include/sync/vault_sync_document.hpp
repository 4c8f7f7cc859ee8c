// The gate a vault document passes on its way into and out of the cloud: a
// structural check of the workspace JSON document (types, identifiers,
// references, decimal texts) against the workspace it must belong to. It
// never changes the document and keeps nothing after it returns. Every
// failure, whatever the rule, is the one code kInvalidDocument.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowmere::vault_sync_document {

inline constexpr std::string_view kInvalidDocument = "INVALID_SYNC_DOCUMENT";

// A decimal amount as a count of 10^-10 units; its magnitude is at most
// 10^30 - 1, so the amount it stands for is below 10^20 in absolute value.
using Decimal = __int128;
inline constexpr Decimal kDecimalUnitsPerOne = 10'000'000'000;

// Reads a decimal text (a JSON string of 1 to 70 bytes: optional sign,
// digits, optional point with digits, optional exponent from -40 to 40).
// Digits below 10^-10 are rounded half away from zero.
std::expected<Decimal, std::string> decimal(const nlohmann::json& value);

// Checks the document; `expected_workspace_id` is compared with
// workspace.id without regard to ASCII case.
std::expected<void, std::string> validate(const nlohmann::json& document, std::string_view expected_workspace_id);

}  // namespace tallowmere::vault_sync_document
