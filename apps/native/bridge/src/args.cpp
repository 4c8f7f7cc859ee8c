/*
 * Turns a request body into a JSON object and its members into typed C++ values, or into the error
 * text that answers the command. args_object checks and parses the body first; decode_arg then
 * hands each member that is present to its descriptor's convert. A convert returns only the reason
 * for a refusal, and decode_arg adds the key and command through invalid_args_error. Integer
 * ranges are checked in unsigned_at_most, shared by Port and Bytes.
 */
#include "bridge/args.hpp"

#include "common/json.hpp"

#include <limits>

namespace tallowmere::bridge {
namespace {

// Numbers are quoted with their value, while strings, arrays and objects are named only by kind,
// which keeps their contents out of the error text. Port given 70000 reports "expected a port
// number from 0 to 65535, found the integer 70000".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "the integer " + value.dump();
    case Json::value_t::number_float: return "the number " + value.dump();
    default: return "an unsupported value";
  }
}

std::string expected_text(const char* what, const Json& value) {
  return std::string("expected ") + what + ", found " + describe(value);
}

// An integral JSON number within [0, max]; floats are refused even when whole.
std::optional<std::uint64_t> unsigned_at_most(const Json& value, std::uint64_t max) {
  // This test must come first: is_number_integer is also true for unsigned values, and reading one
  // above the signed 64-bit maximum as std::int64_t would change its value. The parser stores
  // non-negative integers as unsigned.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

std::string state_not_managed_error(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) + "`";
}

namespace arg {

std::expected<std::string, std::string> String::convert(const Json& value) {
  if (!value.is_string()) return std::unexpected(expected_text("a string", value));
  return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> OptionalString::convert(const Json& value) {
  // An absent key never gets here, since decode_arg answers it with an empty optional. An empty
  // string is not none: it stays a present value.
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::unexpected(expected_text("a string or null", value));
  return std::optional<std::string>(value.get<std::string>());
}

std::expected<SecretBytes, std::string> Secret::convert(Json&& value) {
  if (!value.is_string()) return std::unexpected(expected_text("a string", value));
  // get_ref reaches the string inside the parsed value, where get would make another copy of the
  // secret. The request body holds the text as well and is wiped separately by the command row.
  return SecretBytes::take(std::move(value.get_ref<std::string&>()));
}

std::expected<bool, std::string> Boolean::convert(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(expected_text("a boolean", value));
  return value.get<bool>();
}

std::expected<std::uint16_t, std::string> Port::convert(const Json& value) {
  // The range is checked on 64 bits before narrowing, so 65536 is refused instead of becoming 0.
  // Port 0 is accepted.
  auto n = unsigned_at_most(value, std::numeric_limits<std::uint16_t>::max());
  if (!n) return std::unexpected(expected_text("a port number from 0 to 65535", value));
  return static_cast<std::uint16_t>(*n);
}

// Every JSON kind passes, so this argument fails only when its key is missing.
std::expected<Json, std::string> Value::convert(Json&& value) { return std::move(value); }

std::expected<std::string, std::string> Bytes::convert(const Json& value) {
  if (!value.is_array()) return std::unexpected(expected_text("an array of bytes", value));
  std::string out;
  out.reserve(value.size());
  // [72, 105] becomes "Hi" and an empty array an empty string. The first bad item refuses the
  // whole array: [1, 256] gives "item 1: expected a byte from 0 to 255, found the integer 256".
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto n = unsigned_at_most(value[i], 255);
    if (!n)
      return std::unexpected("item " + std::to_string(i) + ": " + expected_text("a byte from 0 to 255", value[i]));
    out.push_back(static_cast<char>(static_cast<unsigned char>(*n)));
  }
  return out;
}

// Both event forms give the same result: ["search", true, null] equals {"tool": "search", "ok":
// true}. Other keys in an object are ignored, and one bad event refuses the whole list.
std::expected<std::vector<ToolEvent>, std::string> ToolEvents::convert(const Json& value) {
  if (!value.is_array()) return std::unexpected(expected_text("an array of tool events", value));
  std::vector<ToolEvent> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string where = "item " + std::to_string(i) + ": ";
    // An event is an object, or an array of exactly three elements in field
    // order (tool, ok, code). The fields are read in place.
    const Json& item = value[i];
    // These point into the item and copy nothing; null means the key is absent, which can happen
    // only in the object form.
    const Json *tool = nullptr, *ok = nullptr, *code = nullptr;
    if (item.is_array()) {
      if (item.size() != 3)
        return std::unexpected(where + "expected an array of 3 elements, found " + std::to_string(item.size()));
      tool = &item[0];
      ok = &item[1];
      code = &item[2];
    } else if (item.is_object()) {
      auto field = [&item](const char* name) -> const Json* {
        auto it = item.find(name);
        return it == item.end() ? nullptr : &*it;
      };
      tool = field("tool");
      ok = field("ok");
      code = field("code");
    } else {
      return std::unexpected(where + expected_text("an object", item));
    }
    ToolEvent event;
    if (tool == nullptr) return std::unexpected(where + "missing field `tool`");
    if (!tool->is_string()) return std::unexpected(where + "field `tool`: " + expected_text("a string", *tool));
    event.tool = tool->get<std::string>();
    if (ok == nullptr) return std::unexpected(where + "missing field `ok`");
    if (!ok->is_boolean()) return std::unexpected(where + "field `ok`: " + expected_text("a boolean", *ok));
    event.ok = ok->get<bool>();
    // An absent code and a null code both leave event.code empty.
    if (code != nullptr && !code->is_null()) {
      if (!code->is_string())
        return std::unexpected(where + "field `code`: " + expected_text("a string or null", *code));
      event.code = code->get<std::string>();
    }
    out.push_back(std::move(event));
  }
  return out;
}

}  // namespace arg

// Errors here concern the whole body, yet they name first_key because the message format needs a
// key.
std::expected<Json, std::string> args_object(const Request& request, std::string_view command,
                                             std::string_view first_key) {
  if (request.raw_body)
    return std::unexpected(invalid_args_error(command, first_key, "expected a JSON object of arguments, found raw bytes"));
  // With an empty object, a required argument then fails as a missing key and an optional one
  // decodes to none.
  if (request.body.empty()) return Json::object();
  // A NUL byte would end the parser's input early; a deeper value could not be
  // copied or written back without exhausting the stack.
  if (request.body.find('\0') != std::string::npos)
    return std::unexpected(invalid_args_error(command, first_key, "the arguments are not valid JSON"));
  // The depth is checked on the text, before parsing, so a value nested too deeply is never built.
  if (common::json_text_refusal(request.body, common::kMaxJsonDepth))
    return std::unexpected(invalid_args_error(command, first_key,
                                              "the arguments nest deeper than " +
                                                  std::to_string(common::kMaxJsonDepth) + " levels"));
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // any other use.
  Json parsed = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return std::unexpected(invalid_args_error(command, first_key, "the arguments are not valid JSON"));
  if (parsed.is_null()) return Json::object();
  if (!parsed.is_object())
    return std::unexpected(invalid_args_error(command, first_key, expected_text("a JSON object of arguments", parsed)));
  return parsed;
}

}  // namespace tallowmere::bridge
