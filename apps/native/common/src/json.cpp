#include "common/json.hpp"

#include <vector>

#include "common/secret.hpp"

#include <set>
#include <vector>

namespace tallowmere::common {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::optional<std::string> json_text_refusal(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return "syntax error: a NUL byte at offset " + std::to_string(i);
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth && max_depth != 0)
        return "nesting deeper than " + std::to_string(max_depth) + " levels";
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options) {
  if (auto refused = json_text_refusal(text, options.max_depth)) return std::unexpected(std::move(*refused));
  try {
    if (!options.reject_duplicate_keys) return Json::parse(text);
    std::vector<std::set<std::string>> open;  // keys seen per open object
    Json::parser_callback_t check = [&open](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start: open.emplace_back(); break;
        case Json::parse_event_t::object_end: open.pop_back(); break;
        case Json::parse_event_t::key:
          if (!open.back().insert(parsed.get<std::string>()).second) throw DuplicateKey{parsed.get<std::string>()};
          break;
        default: break;
      }
      return true;
    };
    return Json::parse(text, check);
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected("duplicate key `" + duplicate.key + "`");
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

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
