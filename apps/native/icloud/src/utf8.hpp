// UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace tallowmere::icloud::detail {

// Length of the valid multi-byte sequence starting at `pos`, or 0 when the
// bytes there are not one (ASCII bytes are not multi-byte sequences).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

bool is_utf8(std::string_view text);

}  // namespace tallowmere::icloud::detail
