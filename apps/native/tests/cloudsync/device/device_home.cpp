// Starts one device of the synchronisation tests: a session bus and a key
// store of its own (the keyring session of the transport tests), then the
// given program in their place, which inherits both.
//
//   tallowmere-sync-device INFO-FILE PROGRAM [ARGUMENTS...]
//
// INFO-FILE receives two lines before PROGRAM starts: the bus address and
// the key store's folder (removed by the caller when done). The bus and the
// key store end with PROGRAM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "keyring_session.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tallowmere-sync-device INFO-FILE PROGRAM [ARGUMENTS...]\n";
    return 2;
  }
  auto& session = tallowmere::icloud::testing::KeyringSession::start();
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::cerr << "sync device: the key store did not start\n";
    return 2;
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  {
    std::ofstream info(argv[1]);
    info << session.address() << '\n'
         << (data ? std::filesystem::path(data).parent_path().string() : std::string()) << '\n';
  }
  std::vector<char*> arguments(argv + 2, argv + argc);
  arguments.push_back(nullptr);
  execv(argv[2], arguments.data());
  std::cerr << "sync device: cannot start " << argv[2] << '\n';
  return 127;
}
