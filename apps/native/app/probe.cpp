// tallowmere-probe: the program's set-up hook and command bridge without a
// window, for tests.
//
//   tallowmere-probe --data-dir DIR [--downloads-dir D] [--app-group-dir G]
//
// Reads one request per line from standard input:
//   {"cmd": "...", "args": {...}, "headers": {...}, "body": "<base64>", "window": "main"}
// ("args" is sent as the JSON body; "body" as a raw body; "window" defaults to
// "main") and prints one answer per line, in request order:
//   {"ok":true,"value":...}   {"ok":true,"bytes":"<base64>"}   {"ok":false,"error":"..."}
// Events emitted to the page print as {"event":"...","payload":...} lines.
// A request with "tag": "<text>" is not waited for: the next line is read at
// once, and its answer prints whenever it is ready, with the same "tag" as its
// first member.
// A set-up failure prints the program's failure line to standard error and
// exits with status 1; bad usage exits with status 2.
#include <cctype>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "setup.hpp"

namespace {

using tallowmere::bridge::Json;
using tallowmere::bridge::Request;
using tallowmere::bridge::Response;
namespace common = tallowmere::common;

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << '\n' << std::flush;
}

class ProbeApp final : public tallowmere::bridge::AppHandle {
 public:
  ProbeApp(std::string data, std::string downloads, std::string group)
      : data_(std::move(data)), downloads_(std::move(downloads)), group_(std::move(group)) {}
  std::string data_dir() const override { return data_; }
  std::string downloads_dir() const override { return downloads_; }
  std::string app_group_dir() const override { return group_; }
  void emit(const std::string& event, const Json& payload) override {
    print_line(common::dump_json_lossy(Json{{"event", event}, {"payload", payload}}));
  }

 private:
  std::string data_, downloads_, group_;
};

std::string error_line(const std::string& text) {
  return common::dump_json_lossy(Json{{"ok", false}, {"error", text}});
}

// Where the value that starts at text[i] of valid JSON text ends.
std::size_t value_end(std::string_view text, std::size_t i) {
  auto string_end = [&](std::size_t at) {  // at the opening quote
    for (++at; text[at] != '"'; ++at)
      if (text[at] == '\\') ++at;
    return at + 1;
  };
  if (text[i] == '"') return string_end(i);
  if (text[i] == '[' || text[i] == '{') {
    std::size_t depth = 0;
    do {
      if (text[i] == '"') {
        i = string_end(i);
        continue;
      }
      if (text[i] == '[' || text[i] == '{') ++depth;
      if (text[i] == ']' || text[i] == '}') --depth;
      ++i;
    } while (depth > 0);
    return i;
  }
  while (i < text.size() && std::string_view(",]} \t\r\n").find(text[i]) == std::string_view::npos) ++i;
  return i;
}

// The text of the (last) member `key` of the object that valid JSON text is.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
  };
  if (text.starts_with("\xEF\xBB\xBF")) i = 3;
  skip_space();
  if (i == text.size() || text[i] != '{') return std::nullopt;
  ++i;
  std::optional<std::string_view> found;
  for (;;) {
    skip_space();
    if (text[i] == '}') return found;
    std::size_t name_end = value_end(text, i);
    auto name = common::parse_json(text.substr(i, name_end - i));
    i = name_end;
    skip_space();
    ++i;  // the colon
    skip_space();
    std::size_t end = value_end(text, i);
    if (name && *name == key) found = text.substr(i, end - i);
    i = end;
    skip_space();
    if (text[i] == ',') ++i;
  }
}

std::string answer_line(const Response& response) {
  switch (response.kind) {
    case Response::Kind::Json: {
      // The answer's text is passed on as it stands (values are never parsed
      // into a tree and written again, whatever their depth). A stored
      // document keeps its line breaks, which in valid JSON text can only be
      // white space: one answer is one line, so they go.
      if (auto refused = common::json_text_refusal(response.body, 0))
        return error_line("probe: the answer is not JSON: " + *refused);
      if (!common::parse_json(response.body, {.max_depth = 0}))
        return error_line("probe: the answer is not JSON");
      std::string line = R"({"ok":true,"value":)";
      for (char c : response.body)
        if (c != '\n' && c != '\r') line.push_back(c);
      line.push_back('}');
      return line;
    }
    case Response::Kind::Bytes:
      return common::dump_json_lossy(Json{{"ok", true}, {"bytes", common::base64_encode(response.body)}});
    case Response::Kind::Error: break;
  }
  return error_line(response.body);
}

// The request of one input line, or the text of what is wrong with it.
std::expected<Request, std::string> read_request(const std::string& line) {
  // Any depth: the line is only parsed and destroyed, and "args" is sent on
  // as the text it is in the line.
  auto parsed = common::parse_json(line, {.max_depth = 0});
  if (!parsed) return std::unexpected("probe: " + parsed.error());
  const Json& in = *parsed;
  if (!in.is_object() || !in.contains("cmd") || !in["cmd"].is_string())
    return std::unexpected(std::string("probe: a request needs \"cmd\" (string)"));
  Request request;
  request.command = in["cmd"].get<std::string>();
  if (in.contains("args") && in.contains("body"))
    return std::unexpected(std::string("probe: give \"args\" or \"body\", not both"));
  if (in.contains("body")) {
    if (!in["body"].is_string()) return std::unexpected(std::string("probe: \"body\" must be base64 text"));
    auto bytes = common::base64_decode(in["body"].get<std::string>());
    if (!bytes) return std::unexpected(std::string("probe: \"body\" is not canonical base64"));
    request.body = std::move(*bytes);
    request.raw_body = true;
  } else {
    request.body = "{}";
    if (in.contains("args")) {
      auto args = member_text(line, "args");
      if (!args) return std::unexpected(std::string("probe: a request must be one JSON object"));
      request.body = std::string(*args);
    }
  }
  if (in.contains("headers")) {
    if (!in["headers"].is_object()) return std::unexpected(std::string("probe: \"headers\" must be an object"));
    for (const auto& [name, value] : in["headers"].items()) {
      if (!value.is_string()) return std::unexpected("probe: header " + name + " must be a string");
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[lower] = value.get<std::string>();
    }
  }
  if (in.contains("window")) {
    if (!in["window"].is_string()) return std::unexpected(std::string("probe: \"window\" must be a string"));
    request.window_label = in["window"].get<std::string>();
  }
  return request;
}

// The "tag" of a request line, when it has one.
std::optional<std::string> tag_of(const std::string& line) {
  auto parsed = common::parse_json(line, {.max_depth = 0});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto tag = parsed->find("tag");
  if (tag == parsed->end() || !tag->is_string()) return std::nullopt;
  return tag->get<std::string>();
}

// An answer line with the request's tag as its first member.
std::string tagged(const std::string& tag, const std::string& line) {
  return "{\"tag\":" + common::dump_json_lossy(Json(tag)) + "," + line.substr(1);
}

int usage() {
  std::cerr << "usage: tallowmere-probe --data-dir DIR [--downloads-dir DIR] [--app-group-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir, downloads_dir, group_dir;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (flag == "--data-dir")
      data_dir = value;
    else if (flag == "--downloads-dir")
      downloads_dir = value;
    else if (flag == "--app-group-dir")
      group_dir = value;
    else
      return usage();
  }
  if (data_dir.empty()) return usage();
  // Never fall back to the user's real folders.
  if (downloads_dir.empty()) downloads_dir = common::join_path(data_dir, "downloads");
  if (group_dir.empty()) group_dir = common::join_path(data_dir, "app-group");

  auto app = std::make_shared<ProbeApp>(data_dir, downloads_dir, group_dir);
  auto states = std::make_shared<tallowmere::bridge::StateRegistry>();
  auto bridge = tallowmere::app::make_bridge(app, states);
  if (auto r = bridge->setup_plugins(); !r) {
    std::cerr << "error while building Brannoway: " << r.error() << '\n';
    return 1;
  }
  if (auto r = tallowmere::app::run_setup(*app, *states); !r) {
    std::cerr << tallowmere::app::setup_failure_line(r.error()) << '\n';
    return 1;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = read_request(line);
    if (!request) {
      print_line(error_line(request.error()));
      continue;
    }
    std::string name = request->command;
    if (auto tag = tag_of(line)) {
      bool handled = bridge->dispatch(std::move(*request), [tag = *tag](Response response) {
        print_line(tagged(tag, answer_line(response)));
      });
      if (!handled) print_line(tagged(*tag, error_line(tallowmere::bridge::command_not_found_text(name))));
      continue;
    }
    auto answer = std::make_shared<std::promise<Response>>();
    auto done = answer->get_future();
    bool handled = bridge->dispatch(std::move(*request), [answer](Response response) {
      answer->set_value(std::move(response));
    });
    if (!handled) {
      print_line(error_line(tallowmere::bridge::command_not_found_text(name)));
      continue;
    }
    print_line(answer_line(done.get()));
  }
  bridge->shutdown();
  return 0;
}
