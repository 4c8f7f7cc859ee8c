// Strict base64: only the canonical encoding of some bytes is accepted (no
// whitespace, no characters of the other alphabet, padding exactly as the
// standard form has it, unused bits zero). Bytes are carried in std::string.
#pragma once

#include <cstddef>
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

// The standard form written in place: `room` holds base64_size(bytes)
// characters' room, the bytes in its last `bytes` places; the encoded text
// then fills it (bytes sealed straight into their text's buffer are not
// copied apart first).
void base64_encode_in_place(char* room, std::size_t bytes);
inline constexpr std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// URL-safe alphabet (- _) without padding.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tallowmere::common
