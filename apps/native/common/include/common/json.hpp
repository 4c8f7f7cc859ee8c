// JSON reading and writing on top of nlohmann::json, without exceptions.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowmere::common {

using Json = nlohmann::json;

// Copying, comparing and writing a value recurse once per level of nesting,
// so text from outside is refused beyond this depth before it is parsed
// (parsing, moving and destroying do not recurse). No document of the program
// comes near it.
inline constexpr std::size_t kMaxJsonDepth = 1000;

struct JsonParseOptions {
  // nlohmann keeps the last of repeated keys silently; documents whose
  // meaning must not depend on that can refuse them.
  bool reject_duplicate_keys = false;
  // Deepest nesting of arrays and objects accepted; 0 for no limit (only for
  // values that are parsed, moved and destroyed, never copied or written).
  std::size_t max_depth = kMaxJsonDepth;
};

// Why `text` must not be handed to the parser, or nothing: a NUL byte (the
// parser takes it for the end of its input and would accept the text before
// it, while no valid JSON text holds one), or arrays and objects nested more
// than `max_depth` levels (0: no limit; brackets inside strings do not count).
std::optional<std::string> json_text_refusal(std::string_view text, std::size_t max_depth);

// Overwrites every string value of a tree (not the member names) before it is
// freed, for a tree that held a document's text. The parser's own buffers are
// beyond reach: the text it read last may stay in freed memory.
void wipe_strings(Json& value) noexcept;

// Parses one JSON text, all of it. Errors: the parser's message, the refusal
// above, or "duplicate key `<key>`" when refused. A text made mostly of long
// string values without escapes (a sealed or opened document as base64) is
// read with those strings taken as they stand, the rest by the parser: the
// same tree, many times faster.
std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options = {});

// Compact text exactly as `value.dump()` writes it (object members in
// ascending byte order of their names, the library's escapes), without the
// library's work byte by byte on long strings; nothing where the library
// throws: a string or a name that is not valid UTF-8.
std::optional<std::string> dump_json(const Json& value);

// Appends `text` as dump_json writes a string; false when it is not UTF-8
// (`out` then holds part of it).
bool append_json_string(std::string& out, std::string_view text);

// Compact text; invalid UTF-8 inside strings is replaced by U+FFFD instead of
// failing, so that diagnostics and test output never throw.
std::string dump_json_lossy(const Json& value);

}  // namespace tallowmere::common
