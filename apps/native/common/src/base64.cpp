#include "common/base64.hpp"

#include "common/secret.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace tallowmere::common {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Vault documents run to tens of megabytes: the codec works through tables,
// three bytes or four characters at a time, straight into a buffer of the
// final size.

// The two characters of every 12-bit value.
struct EncodeTable {
  std::array<char, 2 * 4096> pairs{};
  const char* alphabet;
  explicit constexpr EncodeTable(const char* letters) : alphabet(letters) {
    for (int v = 0; v < 4096; ++v) {
      pairs[2 * v] = letters[v >> 6];
      pairs[2 * v + 1] = letters[v & 63];
    }
  }
};

// Per position in a group of four characters, each character's six bits
// already in place; a character outside the alphabet sets the top bit.
constexpr std::uint32_t kInvalid = 0x80000000u;
struct DecodeTable {
  std::array<std::array<std::uint32_t, 256>, 4> at{};
  explicit constexpr DecodeTable(const char* letters) {
    for (auto& position : at) position.fill(kInvalid);
    for (std::uint32_t v = 0; v < 64; ++v) {
      const auto c = static_cast<unsigned char>(letters[v]);
      at[0][c] = v << 18;
      at[1][c] = v << 12;
      at[2][c] = v << 6;
      at[3][c] = v;
    }
  }
};

constexpr EncodeTable kStandardEncode(kStandard);
constexpr EncodeTable kUrlEncode(kUrl);
constexpr DecodeTable kStandardDecode(kStandard);
constexpr DecodeTable kUrlDecode(kUrl);

std::size_t encoded_size(std::size_t bytes, bool pad) {
  const std::size_t rest = bytes % 3;
  return bytes / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
}

// Writes the encoded form of `bytes` at `o` (room for encoded_size()).
void encode_to(char* o, std::string_view bytes, const EncodeTable& table, bool pad) {
  const std::size_t groups = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const char* pairs = table.pairs.data();
  for (std::size_t g = 0; g < groups; ++g, in += 3, o += 4) {
    const std::uint32_t n = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(o, pairs + 2 * (n >> 12), 2);
    std::memcpy(o + 2, pairs + 2 * (n & 0xfff), 2);
  }
  if (rest != 0) {
    const std::uint32_t n = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    *o++ = table.alphabet[n >> 18 & 63];
    *o++ = table.alphabet[n >> 12 & 63];
    if (rest == 2) *o++ = table.alphabet[n >> 6 & 63];
    if (pad) {
      *o++ = '=';
      if (rest == 1) *o++ = '=';
    }
  }
}

std::string encode(std::string_view bytes, const EncodeTable& table, bool pad) {
  const std::size_t size = encoded_size(bytes.size(), pad);
  std::string out;
  out.resize_and_overwrite(size, [&](char* o, std::size_t) {
    encode_to(o, bytes, table, pad);
    return size;
  });
  return out;
}

// `text` without padding; its length mod 4 is 0, 2 or 3. Only the canonical
// form is accepted: every character in the alphabet and the bits after the
// last whole byte zero.
std::optional<std::string> decode(std::string_view text, const DecodeTable& table) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  const std::size_t groups = text.size() / 4;
  const std::size_t size = groups * 3 + (rest == 0 ? 0 : rest - 1);
  const auto& t = table.at;
  bool valid = true;
  std::string out;
  out.resize_and_overwrite(size, [&](char* o, std::size_t) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
      const std::uint32_t n = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
      if (n & kInvalid) {
        valid = false;
        return size;
      }
      o[0] = static_cast<char>(n >> 16);
      o[1] = static_cast<char>(n >> 8);
      o[2] = static_cast<char>(n);
    }
    if (rest != 0) {
      const std::uint32_t n = t[0][in[0]] | t[1][in[1]] | (rest == 3 ? t[2][in[2]] : 0);
      // Leftover bits (4 after one byte, 2 after two) must be zero.
      if ((n & kInvalid) || (n & (rest == 2 ? 0xffffu : 0xffu)) != 0) {
        valid = false;
        return size;
      }
      o[0] = static_cast<char>(n >> 16);
      if (rest == 3) o[1] = static_cast<char>(n >> 8);
    }
    return size;
  });
  // The text may be a secret (a key, a recovery code): what was decoded
  // before a failure is wiped, not left in freed memory.
  if (!valid) {
    wipe(out);
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandardEncode, true); }
std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrlEncode, false); }

void base64_append(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  const std::size_t size = at + encoded_size(bytes.size(), true);
  out.resize_and_overwrite(size, [&](char* o, std::size_t) {
    encode_to(o + at, bytes, kStandardEncode, true);
    return size;
  });
}

void base64_encode_in_place(char* room, std::size_t bytes) {
  // Group g reads bytes [D + 3g, D + 3g + 3), D = encoded - bytes >= bytes / 3,
  // and writes [4g, 4g + 4): never past what a later group has yet to read;
  // within a group the bytes are read before any is written.
  const std::size_t size = encoded_size(bytes, true);
  encode_to(room, std::string_view(room + size - bytes, bytes), kStandardEncode, true);
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  return decode(text.substr(0, text.size() - pad), kStandardDecode);
}

std::optional<std::string> base64url_decode(std::string_view text) { return decode(text, kUrlDecode); }

}  // namespace tallowmere::common
