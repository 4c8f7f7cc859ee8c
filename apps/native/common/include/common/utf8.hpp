// UTF-8 sequences as the JSON writer and the cloud envelopes accept them: no
// overlong form, no surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallowmere::common {

// Length of the valid multi-byte sequence starting at `pos`, or 0 when the
// bytes there are not one (ASCII bytes are not multi-byte sequences).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

}  // namespace tallowmere::common
