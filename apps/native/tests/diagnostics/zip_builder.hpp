// Builds zip archives in memory for the diagnostics tests: stored or deflated
// entries, declared sizes that differ from the content, and the ZIP64 form.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallowmere::testing {

// Turns a list of named contents into the bytes of a zip archive, without touching the disk. For
// each entry the builder appends a local header and the data to the output while collecting the
// matching directory header in a second string, which follows once all entries are written.
// Offsets are therefore taken from the output's length just before each part is added. A declared
// size replaces the real one in the directory only, which lets a test make an archive lie about
// its content.
struct ZipEntry {
  ZipEntry(std::string name, std::string content, bool deflate = false,
           std::optional<std::uint64_t> declared_size = std::nullopt)
      : name(std::move(name)), content(std::move(content)), deflate(deflate), declared_size(declared_size) {}
  std::string name;
  std::string content;
  bool deflate = false;
  // Declared uncompressed size in the central directory (default: the content's).
  std::optional<std::uint64_t> declared_size;
};

struct ZipOptions {
  bool zip64 = false;     // ZIP64 end records and size fields for every entry
  std::string comment;    // archive comment
};

// Writes the low byte first, as zip requires, and drops bits above 16: 0x4b50 becomes 50 4B, the
// letters PK.
inline void put16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

// Negative window bits make zlib leave out its own header and checksum, since zip entries hold the
// bare deflate stream.
inline std::string raw_deflate(const std::string& data) {
  z_stream s{};
  if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound gives the worst-case size, so a single Z_FINISH call can complete and any result
  // but Z_STREAM_END is a failure.
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::string build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
  std::string out, directory;
  for (const auto& e : entries) {
    std::string data = e.deflate ? raw_deflate(e.content) : e.content;
    // The checksum covers the uncompressed content, whichever method stores it.
    std::uint32_t crc = crc32_z(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size());
    std::uint16_t method = e.deflate ? 8 : 0;
    std::uint64_t offset = out.size();
    std::uint64_t size = e.declared_size.value_or(e.content.size());
    // Local header (sizes from the directory are what the reader uses).
    put32(out, 0x04034b50);
    put16(out, 20);
    // Bit 11 marks the name as UTF-8.
    put16(out, 0x0800);
    put16(out, method);
    put32(out, 0);
    put32(out, crc);
    put32(out, data.size());
    put32(out, e.content.size());
    put16(out, e.name.size());
    put16(out, 0);
    out += e.name;
    out += data;
    // Central directory header.
    std::string extra;
    // The ZIP64 field is 24 bytes long, three 8-byte values whose order is fixed: uncompressed
    // size, compressed size, header offset.
    if (options.zip64) {
      put16(extra, 0x0001);
      put16(extra, 24);
      put64(extra, size);
      put64(extra, data.size());
      put64(extra, offset);
    }
    put32(directory, 0x02014b50);
    put16(directory, 45);
    put16(directory, options.zip64 ? 45 : 20);
    put16(directory, 0x0800);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    // All ones in a 32-bit field sends the reader to the ZIP64 extra field for the real value.
    put32(directory, options.zip64 ? 0xFFFFFFFF : data.size());
    put32(directory, options.zip64 ? 0xFFFFFFFF : size);
    put16(directory, e.name.size());
    put16(directory, extra.size());
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, options.zip64 ? 0xFFFFFFFF : offset);
    directory += e.name;
    directory += extra;
  }
  std::uint64_t directory_offset = out.size();
  out += directory;
  if (options.zip64) {
    std::uint64_t record = out.size();
    put32(out, 0x06064b50);
    // The record's size leaves out its signature and this field: 2+2+4+4 bytes, then four 8-byte
    // values, make 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, directory.size());
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    // The locator holds where the ZIP64 end record starts, so that position was taken before the
    // record was written.
    put64(out, record);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, options.zip64 ? 0xFFFF : entries.size());
  put16(out, options.zip64 ? 0xFFFF : entries.size());
  put32(out, options.zip64 ? 0xFFFFFFFF : directory.size());
  put32(out, options.zip64 ? 0xFFFFFFFF : directory_offset);
  put16(out, options.comment.size());
  out += options.comment;
  return out;
}

}  // namespace tallowmere::testing
