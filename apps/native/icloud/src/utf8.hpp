// UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

#include "common/utf8.hpp"

namespace tallowmere::icloud::detail {

using common::utf8_sequence_length;

bool is_utf8(std::string_view text);

}  // namespace tallowmere::icloud::detail
