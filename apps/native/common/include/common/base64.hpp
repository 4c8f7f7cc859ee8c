// Strict base64: only the canonical encoding of some bytes is accepted (no
// whitespace, no characters of the other alphabet, padding exactly as the
// standard form has it, unused bits zero). Bytes are carried in std::string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::common {

// Standard alphabet (+ /) with '=' padding.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// The standard form appended to `out` (a text of tens of megabytes is written
// in place, not made apart and copied).
void base64_append(std::string& out, std::string_view bytes);

// URL-safe alphabet (- _) without padding.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tallowmere::common
