// Argument decoding for commands: the page sends a JSON object whose keys are
// the argument names; each command row lists its arguments in order and the
// first one that is missing or malformed decides the error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bridge/bridge.hpp"
#include "common/secret.hpp"

namespace tallowmere::bridge {

// One tool call reported by the page for the MCP request log.
struct ToolEvent {
  std::string tool;
  bool ok = false;
  std::optional<std::string> code;
  bool operator==(const ToolEvent&) const = default;
};

// "command <command> missing required key <key>"
std::string missing_key_error(std::string_view command, std::string_view key);
// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view reason);
// "state not managed for field `state` on command `<command>`"
std::string state_not_managed_error(std::string_view command);

namespace arg {

// Argument descriptors. `key` is the JSON key; `type` the decoded C++ value;
// `convert` checks one present value and answers the reason on failure.

struct String {  // a JSON string
  std::string_view key;
  using type = std::string;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(const Json& value);
};

struct OptionalString {  // a JSON string, null or an absent key (both none)
  std::string_view key;
  using type = std::optional<std::string>;
  static constexpr bool optional = true;
  static std::expected<type, std::string> convert(const Json& value);
};

// A JSON string holding a secret such as a password: its bytes go into a
// wiping container and the parsed text is wiped. A command with such an
// argument also has its request body wiped once the arguments are decoded.
struct Secret {
  std::string_view key;
  using type = SecretBytes;
  static constexpr bool optional = false;
  static constexpr bool carries_secret = true;
  static std::expected<type, std::string> convert(Json&& value);
};

struct Boolean {  // a JSON boolean
  std::string_view key;
  using type = bool;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(const Json& value);
};

struct Port {  // a JSON integer 0..65535
  std::string_view key;
  using type = std::uint16_t;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(const Json& value);
};

struct Value {  // any JSON value (null included), passed on unchanged (moved, never copied)
  std::string_view key;
  using type = Json;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(Json&& value);
};

struct Bytes {  // a JSON array of integers 0..255, decoded into a byte string
  std::string_view key;
  using type = std::string;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(const Json& value);
};

struct ToolEvents {  // a JSON array of {tool: string, ok: boolean, code?: string|null} or [tool, ok, code]
  std::string_view key;
  using type = std::vector<ToolEvent>;
  static constexpr bool optional = false;
  static std::expected<type, std::string> convert(const Json& value);
};

}  // namespace arg

// The request's argument object. An empty body or `null` is an empty object;
// a raw body or anything but a JSON object is "invalid args" naming `first_key`.
std::expected<Json, std::string> args_object(const Request& request, std::string_view command,
                                             std::string_view first_key);

template <class Decoder>
std::expected<typename Decoder::type, std::string> decode_arg(Json& args, std::string_view command,
                                                           const Decoder& decoder) {
  auto it = args.find(decoder.key);
  if (it == args.end()) {
    if constexpr (Decoder::optional)
      return typename Decoder::type{};
    else
      return std::unexpected(missing_key_error(command, decoder.key));
  }
  // Values are moved out of the argument object: a copy would recurse once
  // per level of nesting.
  auto value = Decoder::convert(std::move(*it));
  if (!value) return std::unexpected(invalid_args_error(command, decoder.key, value.error()));
  return value;
}

// Decodes the arguments in the order given; the first failure is the answer.
// Decoded values are moved out of `args`.
template <class... Decoders>
std::expected<std::tuple<typename Decoders::type...>, std::string> decode_args(Json& args,
                                                                             std::string_view command,
                                                                             const Decoders&... decoders) {
  std::tuple<typename Decoders::type...> values;
  std::optional<std::string> error;
  auto one = [&](auto& slot, const auto& decoder) {
    if (error) return;
    auto value = decode_arg(args, command, decoder);
    if (value)
      slot = std::move(*value);
    else
      error = std::move(value.error());
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (one(std::get<I>(values), decoders), ...);
  }(std::index_sequence_for<Decoders...>{});
  if (error) return std::unexpected(std::move(*error));
  return values;
}

// Parses the request body and decodes the listed arguments (for plugin
// handlers, which decode inside their own task).
template <class First, class... Rest>
std::expected<std::tuple<typename First::type, typename Rest::type...>, std::string> decode_request(
    const Request& request, std::string_view command, const First& first, const Rest&... rest) {
  auto args = args_object(request, command, first.key);
  if (!args) return std::unexpected(std::move(args.error()));
  return decode_args(*args, command, first, rest...);
}

}  // namespace tallowmere::bridge
