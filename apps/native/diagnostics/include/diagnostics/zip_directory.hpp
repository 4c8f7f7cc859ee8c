// A strict reader of a zip archive's central directory, held in memory.
//
// It reads what the diagnostics checks need: the entries' stored names and
// declared sizes, and each entry's local header (to tell whether the entry can
// be read at all). It never decompresses anything. Archives spanning several
// disks, or whose directory does not end exactly where the end record begins,
// are refused. ZIP64 end records and size fields are understood.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::history_diagnostics::zip {

struct Entry {
  std::string name;  // stored name bytes, undecoded
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // as declared
  std::uint64_t local_header_offset = 0;
};

struct Directory {
  std::vector<Entry> entries;    // in directory order
  std::uint64_t directory_offset = 0;  // where the central directory starts
};

// Parses the end record and every central directory header. Errors are
// descriptions for logs and tests.
std::expected<Directory, std::string> read_directory(std::string_view archive);

// Whether the entry's data could be decoded at all: not encrypted, and stored
// or deflated. Nothing is decompressed to answer.
bool decodable(const Entry& entry);

// The entry's compressed bytes, after checking its local header and that the
// data lies before the central directory.
std::expected<std::string_view, std::string> entry_data(std::string_view archive, const Directory& directory,
                                                        const Entry& entry);

}  // namespace tallowmere::history_diagnostics::zip
