#include "common/json.hpp"

#include <set>
#include <vector>

namespace tallowmere::common {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options) {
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

}  // namespace tallowmere::common
