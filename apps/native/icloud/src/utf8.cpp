/*
 * Checks text for valid UTF-8, stepping over ASCII bytes directly and taking the length of other
 * sequences from utf8_sequence_length.
 */
#include "utf8.hpp"

namespace tallowmere::icloud::detail {

bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace tallowmere::icloud::detail
