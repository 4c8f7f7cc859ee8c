/*
 * Converts 16-byte UUIDs to and from their 36-character text and draws random ones. Parsing
 * accepts either letter case, while formatting uses just one, so spellings that differ in case
 * come out the same.
 */
#include "icloud/uuid.hpp"

#include "common/crypto.hpp"

namespace tallowmere::icloud {

namespace {

constexpr bool is_dash_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With two characters a byte plus the dashes so far, these bytes start groups at text
    // positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_dash_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return std::nullopt;
    // The first digit fills the high half: "a7" gives 0xa0, then 0xa0 | 7 = 0xa7. Without its 4
    // dashes the text has 32 digits, so the index stays below 16.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
  return Uuid(bytes);
}

std::expected<Uuid, std::string> Uuid::random() {
  auto random = crypto::random_bytes(16);
  if (!random) return std::unexpected(random.error());
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((*random)[i]);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::string Uuid::lower() const { return format(bytes_, "0123456789abcdef"); }
std::string Uuid::upper() const { return format(bytes_, "0123456789ABCDEF"); }

}  // namespace tallowmere::icloud
