// Counts the copies of a secret in this process's writable memory (heap,
// stacks, data), freed blocks included, by reading /proc/self/mem. The secret
// is given masked (every byte XOR kMask), so that the test's own copy is not
// counted; the scan reads into a mapping of its own, which it skips.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// Under AddressSanitizer the writable mappings include its shadow memory,
// terabytes to read: the scans run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
#define TALLOWMERE_MEMORY_SCAN_SKIPPED 1
#else
#define TALLOWMERE_MEMORY_SCAN_SKIPPED 0
#endif

namespace tallowmere::icloud::testing {

inline constexpr unsigned char kMask = 0x5a;

// A random secret of `size` printable letters, masked.
inline std::string maskedSecret(std::size_t size) {
  std::random_device device;
  std::string out(size, '\0');
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char& c : out) c = static_cast<char>(letters[device() % 62] ^ kMask);
  return out;
}

// Unmasks into `out` (which the caller wipes after use).
inline void unmask(std::string_view masked, char* out) {
  for (std::size_t i = 0; i < masked.size(); ++i) out[i] = static_cast<char>(masked[i] ^ kMask);
}

inline std::size_t copiesInMemory(std::string_view masked) {
  constexpr std::size_t kChunk = 1 << 20;
  auto* buffer = static_cast<char*>(mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (buffer == MAP_FAILED) return SIZE_MAX;
  const auto own = reinterpret_cast<std::uintptr_t>(buffer);
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::size_t count = 0;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    const auto dash = range.find('-');
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (start <= own && own < end) continue;
    // Chunks overlap by the secret's length less one, so no copy is split.
    for (std::uintptr_t at = start; at < end;) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
      const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) buffer[i] = static_cast<char>(buffer[i] ^ kMask);
      const std::string_view seen(buffer, static_cast<std::size_t>(got));
      // A copy straddling two chunks is whole in the later one only.
      for (std::size_t pos = seen.find(masked); pos != std::string_view::npos; pos = seen.find(masked, pos + 1)) ++count;
      if (static_cast<std::size_t>(got) < want || at + static_cast<std::size_t>(got) >= end) break;
      at += static_cast<std::size_t>(got) - (masked.size() - 1);
    }
  }
  ::close(mem);
  std::memset(buffer, 0, kChunk);
  munmap(buffer, kChunk);
  return count;
}

}  // namespace tallowmere::icloud::testing
