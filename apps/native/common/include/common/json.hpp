// JSON reading and writing on top of nlohmann::json, without exceptions.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowmere::common {

using Json = nlohmann::json;

struct JsonParseOptions {
  // nlohmann keeps the last of repeated keys silently; documents whose
  // meaning must not depend on that can refuse them.
  bool reject_duplicate_keys = false;
};

// Parses one JSON text. Errors: the parser's message, or
// "duplicate key `<key>`" when refused.
std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options = {});

// Compact text; invalid UTF-8 inside strings is replaced by U+FFFD instead of
// failing, so that diagnostics and test output never throw.
std::string dump_json_lossy(const Json& value);

}  // namespace tallowmere::common
