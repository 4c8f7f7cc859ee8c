#include "common/json.hpp"

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "common/secret.hpp"
#include "common/utf8.hpp"

namespace tallowmere::common {
namespace {

struct DuplicateKey {
  std::string key;
};

// Requests and answers of the cloud vault transport carry a sealed or opened
// document as one base64 string of tens of megabytes, which the library's
// reader and writer would handle a byte at a time. Both are given only the
// rest of the text: such strings are skipped eight bytes at a time.

// Whether none of eight bytes ends a plain run of a string: a quote, a
// backslash, a control byte or a byte outside ASCII.
bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto zero_in = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t controls = (word - ones * 0x20) & ~word & highs;
  return (zero_in(word ^ (ones * '"')) | zero_in(word ^ (ones * '\\')) | controls | (word & highs)) == 0;
}

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The end of the plain run that starts at `pos`.
std::size_t skip_plain(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (!plain_word(word)) break;
    pos += 8;
  }
  while (pos < text.size() && plain_byte(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// String values at least this long, of plain bytes only, are read without the
// library once they make up half of a text.
constexpr std::size_t kLongString = 4096;

struct TextScan {
  std::optional<std::string> refusal;
  // Of each long plain string value: its ordinal among the text's string
  // values, and where its content starts and ends.
  struct Long {
    std::size_t ordinal, begin, end;
  };
  std::vector<Long> long_values;
  std::size_t long_bytes = 0;
};

// One pass over a text: the refusal of json_text_refusal, and the long plain
// string values.
TextScan scan_text(std::string_view text, std::size_t max_depth) {
  TextScan scan;
  const auto nul = [&](std::size_t at) {
    scan.refusal = "syntax error: a NUL byte at offset " + std::to_string(at);
    return scan;
  };
  std::size_t depth = 0;
  std::size_t values = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '\0') return nul(i);
    if (c != '"') {
      if (c == '[' || c == '{') {
        if (++depth > max_depth && max_depth != 0) {
          scan.refusal = "nesting deeper than " + std::to_string(max_depth) + " levels";
          return scan;
        }
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      ++i;
      continue;
    }
    // A string: up to its closing quote, or the end of the text.
    const std::size_t begin = ++i;
    bool plain = true;
    for (;;) {
      i = skip_plain(text, i);
      if (i >= n) return scan;
      const char d = text[i];
      if (d == '"') break;
      if (d == '\0') return nul(i);
      plain = false;
      if (d == '\\') {
        if (i + 1 < n && text[i + 1] == '\0') return nul(i + 1);
        i += 2;
        if (i >= n) return scan;
      } else {
        ++i;
      }
    }
    const std::size_t end = i++;
    // A member name is followed by a colon.
    std::size_t next = i;
    while (next < n && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r')) ++next;
    if (next < n && text[next] == ':') continue;
    const std::size_t ordinal = values++;
    if (plain && end - begin >= kLongString) {
      scan.long_values.push_back({ordinal, begin, end});
      scan.long_bytes += end - begin;
    }
  }
  return scan;
}

// Parses `text` where it is JSON; throws the library's exceptions (and
// DuplicateKey) otherwise. `strings` are the contents of the string values
// with these ordinals, put into the tree as the library would read them.
Json parse_with(std::string_view text, bool reject_duplicate_keys, const std::vector<TextScan::Long>* longs,
                std::string_view original) {
  if (!reject_duplicate_keys && longs == nullptr) return Json::parse(text);
  std::vector<std::set<std::string>> open;  // keys seen per open object
  std::size_t values = 0;
  std::size_t next_long = 0;
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        if (reject_duplicate_keys) open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (reject_duplicate_keys) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (reject_duplicate_keys && !open.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      case Json::parse_event_t::value:
        if (longs != nullptr && parsed.is_string()) {
          if (next_long < longs->size() && (*longs)[next_long].ordinal == values) {
            const auto& span = (*longs)[next_long++];
            parsed = std::string(original.substr(span.begin, span.end - span.begin));
          }
          ++values;
        }
        break;
      default: break;
    }
    return true;
  };
  return Json::parse(text, callback);
}

// The text with every long plain string value left empty.
std::string skeleton_of(std::string_view text, const std::vector<TextScan::Long>& longs, std::size_t long_bytes) {
  std::string out;
  out.reserve(text.size() - long_bytes);
  std::size_t from = 0;
  for (const auto& span : longs) {
    out.append(text.substr(from, span.begin - from));
    from = span.end;
  }
  out.append(text.substr(from));
  return out;
}

// ---- Writing ------------------------------------------------------------

// The length of a value's compact text when no string needs an escape (a
// number counted as 24 characters): room reserved once, so that a text of
// tens of megabytes is not copied again at every doubling of its buffer.
std::size_t plain_size(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t size = 2;
      for (const auto& [name, member] : value.items()) size += name.size() + 4 + plain_size(member);
      return size;
    }
    case Json::value_t::array: {
      std::size_t size = 2;
      for (const Json& item : value) size += 1 + plain_size(item);
      return size;
    }
    case Json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    default: return 24;
  }
}

// Appends `text` as a JSON string, escaped as the library escapes with
// ensure_ascii off; false (and `out` partly written) when it is not UTF-8.
bool append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    i = skip_plain(text, i);
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        static constexpr char digits[] = "0123456789abcdef";
        out.append("\\u00");
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
      }
    }
    run = ++i;
  }
  out.append(text.substr(run));
  out.push_back('"');
  return true;
}

class CompactWriter {
 public:
  explicit CompactWriter(std::size_t room) { out_.reserve(room); }

  bool write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object: {
        out_.push_back('{');
        bool first = true;
        for (const auto& [name, member] : value.items()) {
          if (!first) out_.push_back(',');
          first = false;
          if (!string(name)) return false;
          out_.push_back(':');
          if (!write(member)) return false;
        }
        out_.push_back('}');
        return true;
      }
      case Json::value_t::array: {
        out_.push_back('[');
        bool first = true;
        for (const Json& item : value) {
          if (!first) out_.push_back(',');
          first = false;
          if (!write(item)) return false;
        }
        out_.push_back(']');
        return true;
      }
      case Json::value_t::string:
        return string(value.get_ref<const std::string&>());
      default:
        // Numbers, true, false, null: short, as the library writes them.
        out_.append(value.dump());
        return true;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  bool string(std::string_view text) { return append_string(out_, text); }

  std::string out_;
};

}  // namespace

std::optional<std::string> json_text_refusal(std::string_view text, std::size_t max_depth) {
  return scan_text(text, max_depth).refusal;
}

std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options) {
  TextScan scan = scan_text(text, options.max_depth);
  if (scan.refusal) return std::unexpected(std::move(*scan.refusal));
  try {
    if (scan.long_bytes * 2 >= text.size() && !scan.long_values.empty()) {
      // The texts are those of documents: the shortened copy is wiped after use.
      struct Wiped {
        std::string text;
        ~Wiped() { wipe(text); }
      } skeleton{skeleton_of(text, scan.long_values, scan.long_bytes)};
      try {
        return parse_with(skeleton.text, options.reject_duplicate_keys, &scan.long_values, text);
      } catch (...) {
        // Read again as a whole, for the error the library gives on the text itself.
      }
    }
    return parse_with(text, options.reject_duplicate_keys, nullptr, text);
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected("duplicate key `" + duplicate.key + "`");
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<std::string> dump_json(const Json& value) {
  CompactWriter writer(plain_size(value));
  if (!writer.write(value)) return std::nullopt;
  return writer.take();
}

bool append_json_string(std::string& out, std::string_view text) { return append_string(out, text); }

std::string dump_json_lossy(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void wipe_strings(Json& value) noexcept {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_string()) {
      wipe(node->get_ref<std::string&>());
    } else if (node->is_structured()) {
      for (auto& child : *node) pending.push_back(&child);
    }
  }
}

}  // namespace tallowmere::common
