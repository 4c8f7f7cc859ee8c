/*
 * Reads and writes the three JSON envelopes of a vault: the encrypted snapshot, the key grant and
 * the recovery envelope. Parser turns the text into an EnvelopeDocument, a flat list of named
 * strings and integers; each read() then demands an exact set of names and converts the members by
 * type, and validatedSnapshotEnvelope() goes on to judge the values. Strings without escapes
 * remain views into the source text, so that text must outlive the document, while the envelopes
 * own their bytes. The encoders write members in a fixed order without spaces.
 */
#include "icloud/envelope.hpp"

#include <algorithm>
#include <limits>

#include "base64_codec.hpp"
#include "json_scan.hpp"
#include "utf8.hpp"

namespace tallowmere::icloud {

namespace {

constexpr auto kInvalid = VaultCryptoError::invalidEncryptedVault;

std::unexpected<VaultCryptoError> invalid() { return std::unexpected(kInvalid); }

// A reader for the one shape envelopes have: a JSON object
// whose member values are strings or integers. Any other value (object,
// array, literal, fractional number) makes the document unusable as an
// envelope, so it ends the read at once.
class Parser {
 public:
  // The member count of the largest envelope (a key grant).
  static constexpr std::size_t kMaximumMembers = 8;

  // A string as it stands in the text (no escapes) or decoded.
  using Text = std::variant<std::string_view, SecretBytes>;
  // The view points into the source text or into `text` itself, so it must not outlive either.
  static std::string_view view(const Text& text) {
    if (const auto* plain = std::get_if<std::string_view>(&text)) return *plain;
    return std::get<SecretBytes>(text).view();
  }

  explicit Parser(std::string_view text) : text_(text) {}

  // Fills `members` in the order of the text and wants nothing but space after the closing brace.
  // On false the list may be partly filled, and parse() drops it with the document. An empty
  // object is accepted here; checkFields() refuses it later.
  bool object(std::vector<EnvelopeDocument::Member>& members) {
    skip_space();
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return at_end();
    for (;;) {
      skip_space();
      Text name;
      if (!string(name)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      EnvelopeDocument::Member member{std::string(view(name)), std::int64_t{0}};
      if (peek() == '"') {
        Text value;
        if (!string(value)) return false;
        if (auto* plain = std::get_if<std::string_view>(&value)) {
          member.value = *plain;
        } else {
          member.value = std::move(std::get<SecretBytes>(value));
        }
      } else {
        std::int64_t value = 0;
        if (!integer(value)) return false;
        member.value = value;
      }
      // No envelope has more members than that: a longer list is refused at
      // once, so that a hostile 48 MiB document of tiny members costs
      // neither quadratic time in the check for repeats nor memory.
      if (members.size() == kMaximumMembers) return false;
      const bool repeated = std::any_of(members.begin(), members.end(),
                                        [&](const auto& other) { return other.name == member.name; });
      if (repeated) return false;
      members.push_back(std::move(member));
      skip_space();
      if (take(',')) continue;
      if (take('}')) return at_end();
      return false;
    }
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }

  bool hex4(unsigned& out) { return detail::hex4(text_, pos_, out); }

  static void put_utf8(SecretBytes& out, std::size_t& size, unsigned code) {
    auto put = [&](unsigned value) { out.data()[size++] = static_cast<std::uint8_t>(value); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xc0 | (code >> 6));
      put(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      put(0xe0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3f));
      put(0x80 | (code & 0x3f));
    } else {
      put(0xf0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3f));
      put(0x80 | ((code >> 6) & 0x3f));
      put(0x80 | (code & 0x3f));
    }
  }

  // A JSON string. Without escapes it is a view of the text (a snapshot's
  // `sealed` is most of a 48 MiB document: no copy); with escapes it is
  // decoded into a wiping block of the source's length (the decoded text is
  // never longer), then trimmed.
  bool string(Text& result) {
    if (!take('"')) return false;
    // Plain ASCII up to the closing quote, eight bytes at a time (the common
    // case, `sealed` among them); anything else is read below.
    if (const std::size_t plain = detail::skipPlain(text_, pos_); plain < text_.size() && text_[plain] == '"') {
      result = text_.substr(pos_, plain - pos_);
      pos_ = plain + 1;
      return true;
    }
    // First pass: finds the closing quote without moving `pos_`. The character after a backslash
    // is skipped, so \" does not end the string. A backslash at the very end pushes `end` past the
    // text, which the test below catches.
    std::size_t end = pos_;
    bool escaped = false;
    while (end < text_.size() && text_[end] != '"') {
      if (text_[end] == '\\') {
        escaped = true;
        ++end;
      }
      ++end;
    }
    if (end >= text_.size()) return false;
    if (!escaped) {
      for (std::size_t i = pos_; i < end;) {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (byte < 0x20) return false;
        if (byte < 0x80) {
          ++i;
          continue;
        }
        const std::size_t length = detail::utf8_sequence_length(text_, i);
        if (length == 0) return false;
        i += length;
      }
      result = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      return true;
    }
    // Second pass, from the same start. The raw length is enough room because each escape shrinks:
    // a\nb is four characters and three bytes, and resize() then drops the fourth.
    SecretBytes& out = result.emplace<SecretBytes>(end - pos_);
    std::size_t size = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        out.resize(size);
        return true;
      }
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20) return false;
      if (byte >= 0x80) {
        const std::size_t length = detail::utf8_sequence_length(text_, pos_);
        if (length == 0) return false;
        for (std::size_t i = 0; i < length; ++i) out.data()[size++] = static_cast<std::uint8_t>(text_[pos_++]);
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out.data()[size++] = static_cast<std::uint8_t>(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"': out.data()[size++] = '"'; break;
        case '\\': out.data()[size++] = '\\'; break;
        case '/': out.data()[size++] = '/'; break;
        case 'b': out.data()[size++] = '\b'; break;
        case 'f': out.data()[size++] = '\f'; break;
        case 'n': out.data()[size++] = '\n'; break;
        case 'r': out.data()[size++] = '\r'; break;
        case 't': out.data()[size++] = '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xdc00 && code <= 0xdfff) return false;  // a lone low surrogate
          if (code >= 0xd800 && code <= 0xdbff) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          }
          put_utf8(out, size, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // -?(0|[1-9][0-9]*) that fits a signed 64-bit integer, with no fraction
  // and no exponent.
  bool integer(std::int64_t& out) {
    const bool negative = take('-');
    if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
    // JSON allows no leading zero: 0 passes, 07 does not.
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') {
      return false;
    }
    // Accumulate as a negative number so that the minimum fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const int digit = text_[pos_++] - '0';
      // Asks whether value * 10 - digit would pass the minimum, without computing it. Division
      // rounds toward zero, so after 922337203685477580 the digit 8 still fits and gives the
      // minimum, while 9 is refused.
      if (value < (kMin + digit) / 10) return false;
      value = value * 10 - digit;
    }
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) return false;
    if (!negative) {
      // 9223372036854775808 without a sign reaches the minimum, which has no positive counterpart,
      // so negating it would overflow.
      if (value == kMin) return false;
      value = -value;
    }
    out = value;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A JSON string: quote, backslash and control characters escaped, every
// other byte as it is.
std::string quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Appends `"name":` to a document under construction.
void member_name(std::string& out, std::string_view name) {
  // A comma is due unless the object has just been opened. The test holds because a finished
  // member ends in a quote or a digit, never in '{'; `out` must already contain the opening brace.
  if (out.back() != '{') out.push_back(',');
  out += quoted(name);
  out.push_back(':');
}

void text_member(std::string& out, std::string_view name, std::string_view value) {
  member_name(out, name);
  out += quoted(value);
}

void integer_member(std::string& out, std::string_view name, std::int64_t value) {
  member_name(out, name);
  out += std::to_string(value);
}

}  // namespace

std::expected<EnvelopeDocument, VaultCryptoError> EnvelopeDocument::parse(std::string_view json) {
  // The document keeps views into `json`, so the caller must hold that text for as long as the
  // document or a view from it is in use.
  EnvelopeDocument document;
  Parser parser(json);
  if (!parser.object(document.members_)) return invalid();
  return document;
}

const EnvelopeDocument::Member* EnvelopeDocument::find(EnvelopeField name) const {
  for (const auto& member : members_) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

std::expected<std::string_view, VaultCryptoError> EnvelopeDocument::text(EnvelopeField name) const {
  const Member* member = find(name);
  if (member == nullptr) return invalid();
  // A string may be held as a view or as a decoded block; either is good, an integer is not. The
  // result lasts only as long as the source text and this document.
  if (const auto* plain = std::get_if<std::string_view>(&member->value)) return *plain;
  const auto* decoded = std::get_if<SecretBytes>(&member->value);
  if (decoded == nullptr) return invalid();
  return decoded->view();
}

std::expected<std::int64_t, VaultCryptoError> EnvelopeDocument::integer(EnvelopeField name) const {
  const Member* member = find(name);
  if (member == nullptr) return invalid();
  const auto* value = std::get_if<std::int64_t>(&member->value);
  if (value == nullptr) return invalid();
  return *value;
}

std::expected<Uuid, VaultCryptoError> EnvelopeDocument::uuid(EnvelopeField name) const {
  auto value = text(name);
  if (!value) return std::unexpected(value.error());
  auto id = Uuid::parse(*value);
  if (!id) return invalid();
  return *id;
}

std::expected<std::string, VaultCryptoError> EnvelopeDocument::bytes(EnvelopeField name) const {
  auto value = text(name);
  if (!value) return std::unexpected(value.error());
  auto decoded = detail::base64_decode(*value);
  if (!decoded) return invalid();
  return std::move(*decoded);
}

std::expected<SecretBytes, VaultCryptoError> EnvelopeDocument::secretBytes(EnvelopeField name) const {
  auto value = text(name);
  if (!value) return std::unexpected(value.error());
  auto decoded = detail::base64_decode_secret(*value);
  if (!decoded) return invalid();
  return std::move(*decoded);
}

std::expected<void, VaultCryptoError> checkFields(const EnvelopeDocument& document,
                                                  std::initializer_list<EnvelopeField> expected) {
  // Names are unique in a parsed document, so equal counts and every name
  // expected mean equal sets.
  if (document.members().size() != expected.size()) return invalid();
  for (const auto& member : document.members()) {
    if (std::find(expected.begin(), expected.end(), member.name) == expected.end()) return invalid();
  }
  return {};
}

// ---- SnapshotEnvelope ----

std::string SnapshotEnvelope::encode() const {
  // This filler only copies and cannot fail, so the result is taken without a test.
  auto out = encodeFilled(sealed.size(), [&](char* room) -> std::expected<void, std::string> {
    std::copy(sealed.begin(), sealed.end(), room);
    return {};
  });
  return std::move(*out);
}

// Lets the caller produce the sealed bytes straight inside the finished document, so a large
// snapshot needs no second buffer. `fill` must write exactly `sealedSize` bytes; if it fails, the
// half-made document is dropped and its error returned.
std::expected<std::string, std::string> SnapshotEnvelope::encodeFilled(
    std::size_t sealedSize, const std::function<std::expected<void, std::string>(char*)>& fill) const {
  std::string out = "{";
  const std::size_t encoded = common::base64_size(sealedSize);
  out.reserve(256 + encoded);
  text_member(out, "format", format);
  integer_member(out, "version", version);
  text_member(out, "vaultID", vaultID.upper());
  text_member(out, "keyID", keyID.upper());
  integer_member(out, "revision", revision);
  member_name(out, "sealed");
  out.push_back('"');
  // An offset and not a pointer, because resize() may move the buffer; `room` is taken only
  // afterwards.
  const std::size_t at = out.size();
  out.resize(at + encoded);
  char* room = out.data() + at;
  // The raw bytes go to the end of the space and are encoded from its front. For five bytes the
  // space is eight characters and the raw data starts at offset three; groups of three become four
  // characters, so writing does not overtake reading.
  if (auto filled = fill(room + encoded - sealedSize); !filled) return std::unexpected(std::move(filled.error()));
  common::base64_encode_in_place(room, sealedSize);
  out += "\"}";
  return out;
}

std::expected<SnapshotEnvelope, VaultCryptoError> SnapshotEnvelope::read(const EnvelopeDocument& document) {
  if (auto ok = checkFields(document, {"format", "version", "vaultID", "keyID", "revision", "sealed"}); !ok) {
    return std::unexpected(ok.error());
  }
  auto format = document.text("format");
  auto version = document.integer("version");
  auto vaultID = document.uuid("vaultID");
  auto keyID = document.uuid("keyID");
  auto revision = document.integer("revision");
  if (!format || !version || !vaultID || !keyID || !revision) return invalid();
  // By far the largest member, so it is decoded only after the small ones have proved good.
  auto sealed = document.bytes("sealed");
  if (!sealed) return invalid();
  return SnapshotEnvelope{std::string(*format), *version, *vaultID, *keyID, *revision, std::move(*sealed)};
}

std::expected<SnapshotEnvelope, VaultCryptoError> validatedSnapshotEnvelope(std::string_view bytes,
                                                                            const Uuid& expectedVaultID,
                                                                            std::int64_t expectedRevision) {
  // The checks go from the general to the particular, so a caller can tell data that is no
  // snapshot envelope from one that belongs to another vault or another revision. Nothing is
  // decrypted here: the fields are compared with what the caller expects, and the sealed part is
  // judged only by its length.
  auto envelope = decode<SnapshotEnvelope>(bytes, SnapshotEnvelope::limit);
  if (!envelope) return envelope;
  if (envelope->format != kSnapshotFormat || envelope->version != kEnvelopeVersion) return invalid();
  if (envelope->vaultID != expectedVaultID) return std::unexpected(VaultCryptoError::wrongVault);
  // A revision below 1 is refused even when the caller expects that very number.
  if (envelope->revision < 1 || envelope->revision != expectedRevision) {
    return std::unexpected(VaultCryptoError::wrongVaultRevision);
  }
  const std::size_t sealed = envelope->sealed.size();
  if (sealed < kMinimumSealedSnapshotBytes || sealed > kMaximumSealedSnapshotBytes) return invalid();
  return envelope;
}

// ---- KeyGrantEnvelope ----

std::string KeyGrantEnvelope::encode() const {
  // These eight members are as many as Parser accepts; with a ninth the parser would refuse the
  // grant unless its kMaximumMembers grew too.
  std::string out = "{";
  text_member(out, "format", format);
  integer_member(out, "version", version);
  text_member(out, "vaultID", vaultID.upper());
  text_member(out, "keyID", keyID.upper());
  text_member(out, "recipient", recipient);
  text_member(out, "permission", permission);
  text_member(out, "ephemeralPublicKey", detail::base64_encode(ephemeralPublicKey));
  text_member(out, "sealed", detail::base64_encode(sealed));
  out.push_back('}');
  return out;
}

std::expected<KeyGrantEnvelope, VaultCryptoError> KeyGrantEnvelope::read(const EnvelopeDocument& document) {
  if (auto ok = checkFields(document, {"format", "version", "vaultID", "keyID", "recipient", "permission",
                                       "ephemeralPublicKey", "sealed"});
      !ok) {
    return std::unexpected(ok.error());
  }
  // Only shape and types are settled here. Whether format, version, recipient and permission hold
  // the right values is left to the caller.
  auto format = document.text("format");
  auto version = document.integer("version");
  auto vaultID = document.uuid("vaultID");
  auto keyID = document.uuid("keyID");
  auto recipient = document.text("recipient");
  auto permission = document.text("permission");
  auto ephemeral = document.bytes("ephemeralPublicKey");
  auto sealed = document.bytes("sealed");
  if (!format || !version || !vaultID || !keyID || !recipient || !permission || !ephemeral || !sealed) {
    return invalid();
  }
  return KeyGrantEnvelope{std::string(*format), *version,        *vaultID,          *keyID,
                          std::string(*recipient), std::string(*permission), std::move(*ephemeral),
                          std::move(*sealed)};
}

// ---- RecoveryEnvelope ----

SecretBytes RecoveryEnvelope::encode() const {
  // The ordinary string holds only the version and the ids. The key goes from one SecretBytes
  // block to another, and `out` is made at its full size at once, so it never has to grow and
  // leave the key in an old buffer. Base64 has no characters that need escaping, so it is written
  // without quoted().
  std::string head = "{";
  integer_member(head, "version", version);
  text_member(head, "vaultID", vaultID.upper());
  text_member(head, "keyID", keyID.upper());
  member_name(head, "key");
  head.push_back('"');
  SecretBytes encodedKey = detail::base64_encode_secret(key.view());
  constexpr std::string_view tail = "\"}";
  SecretBytes out(head.size() + encodedKey.size() + tail.size());
  std::copy(head.begin(), head.end(), out.data());
  std::copy(encodedKey.data(), encodedKey.data() + encodedKey.size(), out.data() + head.size());
  std::copy(tail.begin(), tail.end(), out.data() + head.size() + encodedKey.size());
  return out;
}

std::expected<RecoveryEnvelope, VaultCryptoError> RecoveryEnvelope::read(const EnvelopeDocument& document) {
  // This envelope has no format member, so the exact set of four names and the version are what
  // mark it.
  if (auto ok = checkFields(document, {"version", "vaultID", "keyID", "key"}); !ok) {
    return std::unexpected(ok.error());
  }
  auto version = document.integer("version");
  auto vaultID = document.uuid("vaultID");
  auto keyID = document.uuid("keyID");
  if (!version || !vaultID || !keyID) return invalid();
  auto key = document.secretBytes("key");
  if (!key) return invalid();
  return RecoveryEnvelope{*version, *vaultID, *keyID, std::move(*key)};
}

}  // namespace tallowmere::icloud
