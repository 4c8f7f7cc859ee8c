// A temporary data home (XDG_DATA_HOME) for the application-group container.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tallowmere::testing {

// A derived SetUp has to call this one before it uses root, which is empty until then.
class DataHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-widgets-XXXXXX";
    // mkdtemp replaces the X letters inside the array, so it must be writable.
    root = ::mkdtemp(pattern);
    // Copied, because a later setenv may invalidate the pointer.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_home = old;
  }
  void TearDown() override {
    if (saved_data_home)
      ::setenv("XDG_DATA_HOME", saved_data_home->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
  }

  // The container then is <dir>/<application group>; probes started
  // afterwards inherit it.
  void use_data_home(const std::filesystem::path& dir) { ::setenv("XDG_DATA_HOME", dir.c_str(), 1); }

  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    // A missing file gives 0, so a check for 0600 also proves that the file exists.
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type bits: 0100600 becomes 0600.
    return st.st_mode & 07777;
  }

  static std::optional<std::string> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Keeps a file that cannot be opened apart from an empty one.
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root;
  std::optional<std::string> saved_data_home;
};

}  // namespace tallowmere::testing
