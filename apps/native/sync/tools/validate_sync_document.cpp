// tallowmere-validate-sync-document <file> [expected-workspace-id]
//
// Runs the sync document gate on a vault document file, so documents written
// by the web interface can be checked against it. Without an expected
// workspace id the document's own workspace.id is expected. Prints "valid"
// (exit 0) or the gate's error code (exit 1); a file that cannot be read or
// is not JSON exits 2 with a message.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "common/json.hpp"
#include "sync/vault_sync_document.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " <file> [expected-workspace-id]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = tallowmere::common::parse_json(bytes);
  if (!document) {
    std::cerr << "not a JSON document: " << document.error() << "\n";
    return 2;
  }
  std::string expected;
  if (argc == 3) {
    expected = argv[2];
  } else {
    const auto& parsed = *document;
    const auto id = nlohmann::json::json_pointer("/workspace/id");
    if (parsed.is_object() && parsed.contains(id) && parsed.at(id).is_string()) {
      expected = parsed.at(id).get<std::string>();
    }
  }
  auto result = tallowmere::vault_sync_document::validate(*document, expected);
  if (!result) {
    std::cout << result.error() << "\n";
    return 1;
  }
  std::cout << "valid\n";
  return 0;
}
