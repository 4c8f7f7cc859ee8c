/*
 * Writes and checks JSON text without recursion. The writer walks a parsed tree with its own stack
 * of frames and appends to one string, while the scanner makes a single pass over raw bytes,
 * checking the grammar and picking out two facts on the way. Both rely on the same UTF-8 sequence
 * check and on testing eight bytes at a time, dropping to single bytes when a word holds something
 * special. The library parser is called only after the scanner has refused the input, to obtain an
 * error message.
 */
#include "vault/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tallowmere::vault {

namespace {

using Byte = unsigned char;

// Multiplying by this repeats a small value in all eight bytes, so kOnes * 0x20 is
// 0x2020202020202020.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
// The top bit of each byte. In has_less the subtraction sets it for bytes below n, and `& ~word`
// drops bytes that already had it set, so UTF-8 bytes are not mistaken for small ones.
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The caller must have eight readable bytes at p. Copying allows any alignment, and byte order
// does not matter because the tests only ask whether some byte matches.
std::uint64_t load8(const Byte* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Non-zero when some byte of `word` is below `n` (n <= 128).
constexpr std::uint64_t has_less(std::uint64_t word, std::uint64_t n) { return (word - kOnes * n) & ~word & kHighs; }
// Non-zero when some byte of `word` equals `b`.
constexpr std::uint64_t has_byte(std::uint64_t word, std::uint64_t b) { return has_less(word ^ (kOnes * b), 1); }

// Length of the valid UTF-8 sequence whose lead byte (>= 0x80) is at p, or 0.
std::size_t utf8_sequence(const Byte* p, const Byte* end) {
  const unsigned c = p[0];
  const std::ptrdiff_t left = end - p;
  auto cont = [](Byte b) { return (b & 0xC0) == 0x80; };
  // 0x80 to 0xBF are continuation bytes and cannot lead; 0xC0 and 0xC1 could only encode ASCII in
  // two bytes.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return left >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    // The length test comes first so that a sequence cut off by the end of the input is refused
    // without reading past it.
    if (left < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    // For example E0 9F BF would spell U+07FF, which fits in two bytes.
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // UTF-16 surrogate
    return 3;
  }
  if (c < 0xF5) {
    if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Expects a code point up to U+10FFFF that is not a surrogate, since nothing is checked here.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative so that it cannot be confused with a digit's value, 0 to 15.
  return -1;
}

// Reads four hex digits at p (caller checked the room); -1 when invalid.
long read_hex4(const Byte* p) {
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    // The first digit is the most significant: "20AC" gives 0x20AC. Four digits reach at most
    // 0xFFFF, so the -1 result stays distinct.
    value = value * 16 + digit;
  }
  return value;
}

// ---------------------------------------------------------------- writer

void write_escaped(std::string& out, const std::string& text) {
  // Bytes from 0x80 up are copied unchanged, so callers validate the text as UTF-8 first.
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  // Start of the bytes seen but not yet copied. Plain text is appended as one run, just before an
  // escape or at the end.
  const Byte* run = p;
  while (p < end) {
    // Skip eight plain bytes at a time.
    while (end - p >= 8) {
      const std::uint64_t word = load8(p);
      // Only tells that a special byte is somewhere in the word. The code below then steps byte by
      // byte, testing again from each new position, until it stands on that byte.
      if (has_less(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\')) break;
      p += 8;
    }
    if (p >= end) break;
    const Byte c = *p;
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    // The pending run must go out before the escape to keep the text in order.
    out.append(reinterpret_cast<const char*>(run), p - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    ++p;
    run = p;
  }
  // Copies what follows the last escape; this is empty when the text ended with one.
  out.append(reinterpret_cast<const char*>(run), end - run);
  out.push_back('"');
}

template <class Int>
void write_integer(std::string& out, Int value) {
  // The longest 64-bit value, -9223372036854775808, has 20 characters. to_chars adds no
  // terminator, so the end comes from result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // what JSON.stringify writes; the reader never produces these
    return;
  }
  // Integral values that fit a signed 64-bit integer are written as integers
  // (also turns -0 into 0).
  if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    // The range test must precede this cast, because converting an out-of-range double is
    // undefined; 2^63 itself is excluded. Digits are exact here: 2^60 gives 1152921504606846976,
    // where javascript_number would give 1152921504606847000.
    write_integer(out, static_cast<std::int64_t>(value));
    return;
  }
  out += javascript_number(value);
}

}  // namespace

// Formats as JavaScript's Number-to-string conversion does: take the shortest digits that read
// back to the same double, then place the decimal point according to the exponent. Unlike
// write_double, it spells out NaN and the infinities, which are not JSON.
std::string javascript_number(double value) {
  if (std::isnan(value)) return "NaN";
  // Negative zero compares equal to 0, so it also loses its sign here.
  if (value == 0) return "0";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  std::string out;
  if (value < 0) {
    // With the sign written first, the digits gathered below hold no '-'.
    out.push_back('-');
    value = -value;
  }
  // Shortest round-trip digits, e.g. "1.2345e+06".
  char buffer[40];
  // Without a precision argument to_chars yields the shortest form, which has at most 17
  // significant digits and fits the buffer easily.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr - buffer);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a leading '-' but not '+', so a plus sign has to be stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // The value is 0.DIGITS times 10^n. For "1.2345e+06" the digits are 12345, k is 5 and n is 7.
  const int n = exponent + 1;  // position of the decimal point
  // Whole numbers of up to 21 digits are padded with zeros: 12345 with n = 7 gives 1234500. 1e20
  // has n = 21 and is still written out, while 1e21 falls through to "1e+21".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // Here k > n, so digits remain after the point: 12345 with n = 3 gives 123.45.
    out.append(digits, 0, n);
    out.push_back('.');
    out.append(digits, n);
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point. 1e-7 has n = -6 and takes the
    // exponent form instead.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    // The sign is written explicitly and the magnitude without padding, so 1.5e-7 comes out as
    // "1.5e-7", not "1.5e-07".
    out.push_back(n - 1 >= 0 ? '+' : '-');
    write_integer(out, std::abs(n - 1));
  }
  return out;
}

// Output has no whitespace, and object members come in the order of the library's map, ascending
// by key, so equal trees give equal text. Open containers live on a heap-allocated stack, so deep
// nesting does not use up the call stack. On failure the partial output is dropped.
std::expected<std::string, std::string> canonical_json(const nlohmann::json& root) {
  using nlohmann::json;
  // One open container and the next child to write. Only the iterator matching the container's
  // type is used. Frames point into `root`, which must not change during the walk.
  struct Frame {
    const json* value;
    json::object_t::const_iterator member;
    json::array_t::const_iterator element;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;
  // Set by emit before it reports a failure.
  std::string error;

  // Writes a scalar, or opens a container (pushing a frame).
  auto emit = [&](const json& value) -> bool {
    switch (value.type()) {
      case json::value_t::object: {
        const auto& object = value.get_ref<const json::object_t&>();
        out.push_back('{');
        // Empty containers are closed at once and get no frame.
        if (object.empty()) {
          out.push_back('}');
        } else {
          stack.push_back({&value, object.begin(), {}, true});
        }
        return true;
      }
      case json::value_t::array: {
        const auto& array = value.get_ref<const json::array_t&>();
        out.push_back('[');
        if (array.empty()) {
          out.push_back(']');
        } else {
          stack.push_back({&value, {}, array.begin(), true});
        }
        return true;
      }
      case json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // write_escaped does not check its input. The offset in this error counts from the start
        // of this string, not of the document.
        if (auto valid = validate_utf8(text); !valid) {
          error = valid.error();
          return false;
        }
        write_escaped(out, text);
        return true;
      }
      case json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
      case json::value_t::null:
        out += "null";
        return true;
      // Integers never pass through a double, so 9007199254740993 keeps its last digit.
      case json::value_t::number_integer:
        write_integer(out, value.get<std::int64_t>());
        return true;
      case json::value_t::number_unsigned:
        write_integer(out, value.get<std::uint64_t>());
        return true;
      case json::value_t::number_float:
        write_double(out, value.get<double>());
        return true;
      case json::value_t::binary:
        error = "cannot serialize binary values as JSON";
        return false;
      case json::value_t::discarded:
        error = "cannot serialize a discarded value as JSON";
        return false;
    }
    return false;
  };

  if (!emit(root)) return std::unexpected(error);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.value->is_object()) {
      const auto& object = frame.value->get_ref<const json::object_t&>();
      if (frame.member == object.end()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (!frame.first) out.push_back(',');
      frame.first = false;
      const auto& [key, child] = *frame.member;
      // Advance before emit, which may push and so move the frames. `key` and `child` refer to the
      // map's own element and stay valid.
      ++frame.member;
      if (auto valid = validate_utf8(key); !valid) return std::unexpected(valid.error());
      write_escaped(out, key);
      out.push_back(':');
      if (!emit(child)) return std::unexpected(error);  // may push: `frame` is not used after this
    } else {
      const auto& array = frame.value->get_ref<const json::array_t&>();
      if (frame.element == array.end()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (!frame.first) out.push_back(',');
      frame.first = false;
      const json& child = *frame.element;
      // Advanced first for the same reason as in the object branch.
      ++frame.element;
      if (!emit(child)) return std::unexpected(error);
    }
  }
  return out;
}

// Skips ASCII sixteen bytes at a time, then checks each longer sequence as a whole. Empty input is
// valid.
std::expected<void, std::string> validate_utf8(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* p = begin;
  const Byte* end = begin + bytes.size();
  while (p < end) {
    while (end - p >= 16 && ((load8(p) | load8(p + 8)) & kHighs) == 0) p += 16;
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = utf8_sequence(p, end);
    if (length == 0) {
      // The offset is that of the lead byte, counted from zero: a stray FF after "ab" is reported
      // at 2.
      return std::unexpected("invalid UTF-8 sequence at byte offset " + std::to_string(p - begin));
    }
    p += length;
  }
  return {};
}

// ---------------------------------------------------------------- scanner

namespace {

// Single-use scanner over bytes it does not own. run() drives the grammar and value() reads one
// item. stack_ records the open containers, and its depth decides whether a value matters to the
// facts.
class DocumentScanner {
 public:
  explicit DocumentScanner(std::string_view bytes)
      : begin_(reinterpret_cast<const Byte*>(bytes.data())), p_(begin_), end_(begin_ + bytes.size()) {}

  // True when the bytes are one valid JSON text.
  bool run() {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;  // as the reader does
    for (;;) {
      const Step step = value();
      if (step == Step::Fail) return false;
      if (step == Step::Opened) continue;  // read the container's first element
      // After a complete value: close containers or move to the next element.
      for (;;) {
        skip_ws();
        // The outermost value is complete, so nothing but whitespace may follow it.
        if (stack_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const Byte c = *p_;
        if (c == ',') {
          ++p_;
          // A comma in an object must be followed by a key, which refuses {"a":1,}. In an array
          // the next value() call refuses the ']' of [1,].
          if (stack_.back() == '{' && !member_key()) return false;
          break;  // next value
        }
        // The bracket must match the innermost open container, so [1} fails.
        if ((c == '}' && stack_.back() == '{') || (c == ']' && stack_.back() == '[')) {
          ++p_;
          close();
          continue;
        }
        return false;
      }
    }
  }

  // Moves the result out, so call it once, after run() has returned true.
  DocumentFacts facts() { return std::move(facts_); }

 private:
  enum class Key { Other, Workspace, UpdatedAt, Id };
  // Done means a complete value was consumed; Opened means a container now waits for its first
  // element.
  enum class Step { Fail, Done, Opened };

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // What the value about to be read means for the facts.
  Key role() const {
    // Depth one means a direct member of the root object. Depth two counts only inside the object
    // held by "workspace", so an "id" nested elsewhere is ignored.
    if (stack_.size() == 1 && stack_[0] == '{') return key1_;
    if (stack_.size() == 2 && workspace_open_ && key2_ == Key::Id) return Key::Id;
    return Key::Other;
  }

  void close() {
    // Must look at the depth before the pop: two means a direct child of the root is ending.
    if (stack_.size() == 2) workspace_open_ = false;
    stack_.pop_back();
  }

  // Reads one value. A non-empty container is only opened (Step::Opened):
  // its elements are read by run(), so nesting needs no recursion.
  Step value() {
    skip_ws();
    if (p_ == end_) return Step::Fail;
    // Read before any push, because role() depends on the current depth.
    const Key meaning = role();
    // Clearing first makes the last duplicate win, even when it is no string:
    // {"workspace":{"id":"x"},"workspace":null} ends without an id.
    if (meaning == Key::Workspace || meaning == Key::Id) facts_.workspace_id.reset();
    if (meaning == Key::UpdatedAt) facts_.revision.clear();
    auto done = [](bool ok) { return ok ? Step::Done : Step::Fail; };
    switch (*p_) {
      case '{': {
        ++p_;
        stack_.push_back('{');
        // Only a container directly below the root can set this flag; deeper ones leave it alone.
        if (stack_.size() == 2) workspace_open_ = meaning == Key::Workspace;
        skip_ws();
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          close();
          return Step::Done;
        }
        // run() goes straight to value() after Opened, so the first key has to be consumed here.
        return member_key() ? Step::Opened : Step::Fail;
      }
      case '[': {
        ++p_;
        stack_.push_back('[');
        // An array under "workspace" holds no members, so its elements must not be taken for an
        // id.
        if (stack_.size() == 2) workspace_open_ = false;
        skip_ws();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          close();
          return Step::Done;
        }
        return Step::Opened;
      }
      case '"': {
        const Byte* start = p_ + 1;
        bool escaped = false;
        if (!string(escaped)) return Step::Fail;
        if (meaning == Key::UpdatedAt) {
          // p_ is now just past the closing quote, so p_ - 1 ends the body.
          facts_.revision = decode(start, p_ - 1, escaped);
        } else if (meaning == Key::Id) {
          facts_.workspace_id = decode(start, p_ - 1, escaped);
        }
        return Step::Done;
      }
      case 't':
        return done(literal("true"));
      case 'f':
        return done(literal("false"));
      case 'n':
        return done(literal("null"));
      default:
        // Any other character ends up here and is refused by number() unless it starts one.
        return done(number());
    }
  }

  // Reads `"key" :` inside an object and records what the key means.
  bool member_key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return false;
    const Byte* start = p_ + 1;
    bool escaped = false;
    if (!string(escaped)) return false;
    // Only keys that can affect the facts are decoded; others are merely checked, which avoids
    // building a string.
    if (stack_.size() == 1 || (stack_.size() == 2 && workspace_open_)) {
      const std::string key = decode(start, p_ - 1, escaped);
      if (stack_.size() == 1) {
        key1_ = key == "workspace" ? Key::Workspace : key == "updatedAt" ? Key::UpdatedAt : Key::Other;
      } else {
        key2_ = key == "id" ? Key::Id : Key::Other;
      }
    }
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    // The length test guards memcmp against reading past the end. What follows the word is not
    // checked here: in "truex" run() refuses the x.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool number() {
    const Byte* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    const Byte* digits = p_;
    // A leading zero stands alone. For "01" this stops after the 0, and run() then refuses the 1.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    const std::ptrdiff_t integer_digits = p_ - digits;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      const Byte* first = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      // A point needs at least one digit after it, so "1." fails.
      if (p_ == first) return false;
    }
    bool exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const Byte* first = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == first) return false;
      exponent = true;
    }
    // The reader refuses numbers that overflow a double; only an exponent or
    // a very long integer part can get there.
    if (exponent || integer_digits > 300) {
      // strtod needs a terminated string, hence the copy. 1e999 becomes infinite and is refused,
      // whereas 1e-999 becomes zero and passes.
      const std::string text(reinterpret_cast<const char*>(start), p_ - start);
      if (!std::isfinite(std::strtod(text.c_str(), nullptr))) return false;
    }
    return true;
  }

  // Scans a string whose opening quote is at p_; leaves p_ after the closing
  // quote. `escaped` tells whether any escape occurred.
  bool string(bool& escaped) {
    ++p_;
    for (;;) {
      while (end_ - p_ >= 8) {
        const std::uint64_t word = load8(p_);
        // Unlike the writer, this also stops at bytes from 0x80 up, because each UTF-8 sequence
        // has to be checked.
        if ((word & kHighs) | has_less(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\')) break;
        p_ += 8;
      }
      // The input ended before the closing quote.
      if (p_ == end_) return false;
      const Byte c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
        continue;
      }
      // JSON requires control characters inside strings to be escaped.
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      const std::size_t length = utf8_sequence(p_, end_);
      if (length == 0) return false;
      p_ += length;
    }
  }

  // Called with p_ on the backslash; on success p_ is past the whole escape, including both halves
  // of a surrogate pair.
  bool escape() {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const Byte c = *p_++;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      case 'u': {
        if (end_ - p_ < 4) return false;
        const long unit = read_hex4(p_);
        if (unit < 0) return false;
        p_ += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
          const long low = read_hex4(p_ + 2);
          // Also catches the -1 that read_hex4 returns for bad digits.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p_ += 6;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // The text of an already validated string body [from, to).
  static std::string decode(const Byte* from, const Byte* to, bool escaped) {
    if (!escaped) return std::string(reinterpret_cast<const char*>(from), to - from);
    std::string out;
    out.reserve(to - from);
    const Byte* p = from;
    while (p < to) {
      if (*p != '\\') {
        out.push_back(static_cast<char>(*p++));
        continue;
      }
      // Reading ahead without bounds checks relies on string() having accepted this body.
      const Byte c = p[1];
      p += 2;
      switch (c) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t unit = static_cast<std::uint32_t>(read_hex4(p));
          p += 4;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            // p stands on the second backslash, so its digits begin two bytes further on.
            const auto low = static_cast<std::uint32_t>(read_hex4(p + 2));
            p += 6;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, unit);
          break;
        }
        default:
          out.push_back(static_cast<char>(c));  // '"', '\\', '/'
      }
    }
    return out;
  }

  const Byte* begin_;
  const Byte* p_;
  const Byte* end_;
  // Open containers as '{' or '[', innermost last.
  std::vector<char> stack_;
  // Meaning of the latest key in the root object; key2_ does the same one level down, inside the
  // workspace object.
  Key key1_ = Key::Other;
  Key key2_ = Key::Other;
  bool workspace_open_ = false;
  DocumentFacts facts_;
};

}  // namespace

// Valid input is never built into a tree. Refused input is parsed again, slowly, just for the
// library's message.
std::expected<DocumentFacts, std::string> scan_document(std::string_view bytes) {
  DocumentScanner scanner(bytes);
  if (scanner.run()) return scanner.facts();
  // Invalid: answer the reader's own description of the fault.
  try {
    (void)nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // Reached when the parser raises no error; the scanner's refusal still stands.
  return std::unexpected(std::string("syntax error: the document is not a valid JSON text"));
}

}  // namespace tallowmere::vault
