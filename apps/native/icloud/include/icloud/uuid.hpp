// 128-bit identifiers (vault, key and user ids).
//
// Text forms: the canonical 36-character 8-4-4-4-12 hexadecimal groups.
// Parsing accepts either letter case; ids are always compared as parsed
// values, never as text. Text built from an id is lower case everywhere
// (associated data, keychain accounts, results) except inside envelopes,
// whose writer uses upper case.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tallowmere::icloud {

class Uuid {
 public:
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // The canonical text form in either case; anything else is nothing.
  static std::optional<Uuid> parse(std::string_view text);
  // A random version 4 id from the secure random source (which can fail).
  static std::expected<Uuid, std::string> random();

  std::string lower() const;
  std::string upper() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Uuid& id) { return out << id.lower(); }

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tallowmere::icloud
