// A temporary Downloads folder and the files saved into it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zip_builder.hpp"

namespace tallowmere::testing {

// Gives each test its own new directory under /tmp and deletes it afterwards. The Downloads path
// inside it is only named, not created, so saving has to cope with a missing folder and a test may
// put something else there first. Tests feed archives from the builder to the save functions, then
// inspect the result through the listing, reading and mode helpers.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tallowmere-diagnostics-XXXXXX";
    root = ::mkdtemp(pattern);
    downloads = (root / "home" / "Downloads").string();
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::vector<std::filesystem::path> saved() const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(downloads)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(downloads)) out.push_back(entry.path());
    return out;
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // The mask drops the file type: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
  }

  // An archive as the history page builds it, plus `extra` entries.
  static std::string archive(std::vector<ZipEntry> extra = {}, std::string summary = R"({"version":1})") {
    std::vector<ZipEntry> entries = {
        {"listings/WSE/001-CDR-PLN/metadata.json", R"({"exchange":"WSE"})", true},
        {"summary.json", summary, true},
        {"README.txt", "Brannoway history diagnostics\n", true},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    return build_zip(entries);
  }

  std::filesystem::path root;
  std::string downloads;
};

}  // namespace tallowmere::testing
