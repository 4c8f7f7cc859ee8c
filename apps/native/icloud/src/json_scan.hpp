// A validating JSON reader that builds nothing: it walks one JSON text and
// reports what it meets to a handler, so that a request or a vault document
// of tens of megabytes is read in one pass without a document tree.
//
// It accepts what the program's JSON reader (nlohmann) accepts: one value
// with blanks around it (and a leading UTF-8 byte-order mark), strings of
// valid UTF-8 with every JSON escape (a \u escape of a lone surrogate is
// refused), numbers by the JSON grammar whose value as a double is finite
// (1e400 overflows), no NUL byte anywhere.
//
// Handler: bool beginObject(), endObject(), beginArray(), endArray(),
// key(std::string_view), string(JsonString&), number(std::string_view text),
// boolean(bool), null(); any of them answering false ends the read as a
// failure. Views are valid only during the call.
#pragma once

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

#include "common/secret.hpp"
#include "utf8.hpp"

namespace tallowmere::icloud::detail {

// Shared pieces of the readers of JSON text.

// Whether none of eight bytes ends a plain run of a string: a quote, a
// backslash, a control byte or a byte outside ASCII.
inline bool plainWord(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto zeroIn = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t controls = (word - ones * 0x20) & ~word & highs;
  return ((zeroIn(word ^ (ones * '"')) | zeroIn(word ^ (ones * '\\')) | controls | (word & highs))) == 0;
}

// The end of the run of plain ASCII string bytes that starts at `pos`.
inline std::size_t skipPlain(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (!plainWord(word)) break;
    pos += 8;
  }
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++pos;
  }
  return pos;
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at `pos`, which moves past them.
inline bool hex4(std::string_view text, std::size_t& pos, unsigned& out) {
  if (text.size() - pos < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigit(text[pos++]);
    if (digit < 0) return false;
    out = out * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// A string value: a view of the text when it holds no escape, else decoded.
class JsonString {
 public:
  std::string_view view() const { return decoded_ ? std::string_view(*scratch_) : plain_; }
  // The value as an owned string (moves the decoded text out).
  std::string take() { return decoded_ ? std::move(*scratch_) : std::string(plain_); }

 private:
  friend class JsonScanner;
  std::string_view plain_;
  std::string* scratch_ = nullptr;
  bool decoded_ = false;
};

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : text_(text) {}
  // Decoded strings may have held a secret (a recovery code).
  ~JsonScanner() { wipe(scratch_); }
  JsonScanner(const JsonScanner&) = delete;
  JsonScanner& operator=(const JsonScanner&) = delete;

  template <class Handler>
  bool run(Handler& handler) {
    if (std::memchr(text_.data(), 0, text_.size()) != nullptr) return false;
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    std::vector<char> open;
    enum class Next { value, key, after } next = Next::value;
    for (;;) {
      skipBlanks();
      if (next == Next::key) {
        JsonString name;
        if (peek() != '"' || !string(name) || !handler.key(name.view())) return false;
        skipBlanks();
        if (!take(':')) return false;
        next = Next::value;
        continue;
      }
      if (next == Next::after) {
        if (open.empty()) return pos_ == text_.size();
        const char container = open.back();
        if (take(',')) {
          next = container == '{' ? Next::key : Next::value;
          continue;
        }
        if (!take(container == '{' ? '}' : ']')) return false;
        open.pop_back();
        if (!(container == '{' ? handler.endObject() : handler.endArray())) return false;
        continue;
      }
      // A value.
      const char c = peek();
      if (c == '{' || c == '[') {
        ++pos_;
        if (!(c == '{' ? handler.beginObject() : handler.beginArray())) return false;
        skipBlanks();
        if (take(c == '{' ? '}' : ']')) {
          if (!(c == '{' ? handler.endObject() : handler.endArray())) return false;
          next = Next::after;
          continue;
        }
        open.push_back(c);
        next = c == '{' ? Next::key : Next::value;
        continue;
      }
      bool ok = false;
      if (c == '"') {
        JsonString value;
        ok = string(value) && handler.string(value);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = pos_;
        ok = number() && handler.number(text_.substr(start, pos_ - start));
      } else if (literal("true")) {
        ok = handler.boolean(true);
      } else if (literal("false")) {
        ok = handler.boolean(false);
      } else if (literal("null")) {
        ok = handler.null();
      }
      if (!ok) return false;
      next = Next::after;
    }
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void skipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool number() {
    const std::size_t start = pos_;
    take('-');
    if (take('0')) {
      // no further leading digits
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    bool exponent = false;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!take('+')) take('-');
      if (!digits()) return false;
      exponent = true;
    }
    // The library reads the number as a double where it does not fit an
    // integer and refuses one that overflows (1e400). Without an exponent,
    // fewer than 300 digits always fit.
    return (!exponent && pos_ - start < 300) || finite(text_.substr(start, pos_ - start));
  }
  static bool finite(std::string_view number) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(number);
    const double value = ::strtod_l(text.c_str(), nullptr, c);
    return std::isfinite(value);
  }

  void skipPlain() { pos_ = detail::skipPlain(text_, pos_); }
  bool hex4(unsigned& out) { return detail::hex4(text_, pos_, out); }
  static void putUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }

  bool string(JsonString& out) {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    bool decoding = false;
    for (;;) {
      const std::size_t run = pos_;
      skipPlain();
      if (decoding) append(text_.substr(run, pos_ - run));
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        if (decoding) {
          out.scratch_ = &scratch_;
          out.decoded_ = true;
        } else {
          out.plain_ = text_.substr(start, pos_ - 1 - start);
        }
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(text_, pos_);
        if (length == 0) return false;
        if (decoding) append(text_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      // A backslash: from here on the value is decoded.
      if (!decoding) {
        decoding = true;
        scratch_.clear();
        append(text_.substr(start, pos_ - start));
      }
      ++pos_;
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      room(4);
      switch (escape) {
        case '"': scratch_.push_back('"'); break;
        case '\\': scratch_.push_back('\\'); break;
        case '/': scratch_.push_back('/'); break;
        case 'b': scratch_.push_back('\b'); break;
        case 'f': scratch_.push_back('\f'); break;
        case 'n': scratch_.push_back('\n'); break;
        case 'r': scratch_.push_back('\r'); break;
        case 't': scratch_.push_back('\t'); break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xdc00 && code <= 0xdfff) return false;
          if (code >= 0xd800 && code <= 0xdbff) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          }
          putUtf8(scratch_, code);
          break;
        }
        default: return false;
      }
    }
  }

  // Makes room for `extra` more decoded bytes. A value may be a secret (a
  // token, a recovery code): a larger block takes the bytes over and the old
  // one is wiped before it is freed.
  void room(std::size_t extra) {
    if (scratch_.capacity() - scratch_.size() >= extra) return;
    std::string bigger;
    bigger.reserve(std::max(2 * scratch_.capacity(), scratch_.size() + extra));
    bigger.append(scratch_);
    wipe(scratch_);
    scratch_.swap(bigger);
  }
  void append(std::string_view bytes) {
    room(bytes.size());
    scratch_.append(bytes);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string scratch_;
};

}  // namespace tallowmere::icloud::detail
