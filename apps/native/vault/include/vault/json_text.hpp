// JSON text helpers of the vault store: the stored (canonical) form of a
// document, a validating scan of raw document bytes, and UTF-8 validation.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowmere::vault {

// Compact JSON (no white space between tokens) with the members of every
// object in ascending byte order of their keys. Integers are written as
// integers; a double that is integral and fits a signed 64-bit integer is
// written as that integer; any other double is written in its shortest
// round-trip form, formatted as JavaScript's JSON.stringify formats numbers
// (1.5, 1e+21, 1e-7, 100000000000000000000). So the stored text of a document
// the page built is exactly what JSON.stringify of its sorted form gives, and
// reading it back yields the same values. A string that is not UTF-8 fails
// with the writer's error text.
std::expected<std::string, std::string> canonical_json(const nlohmann::json& value);

// Formats a finite double as JavaScript's Number.prototype.toString does.
std::string javascript_number(double value);

// Validates UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
std::expected<void, std::string> validate_utf8(std::string_view bytes);

// What the vault store needs from a raw document.
struct DocumentFacts {
  // The string at "/workspace/id"; none when that is missing or not a string.
  std::optional<std::string> workspace_id;
  // The top-level "updatedAt" when it is a string, else empty.
  std::string revision;
};

// Checks that the bytes are one valid JSON text, with the same acceptance as
// the JSON reader (nlohmann) the rest of the program uses, and reads the
// facts above, a repeated key keeping its last value as the reader does.
// Runs without building a document tree. A failure answers the reader's own
// error text.
std::expected<DocumentFacts, std::string> scan_document(std::string_view bytes);

}  // namespace tallowmere::vault
