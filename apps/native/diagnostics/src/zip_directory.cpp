/*
 * Reads a zip archive's directory from memory, starting at the back: the end record is found
 * first, it locates the central directory, and that lists the entries. Both the classic and the
 * ZIP64 form are reduced to one EndRecord, so the walk over the headers need not know which was
 * used. Offsets come from the archive itself, so they are checked against a limit before bytes are
 * read through them. entry_data relies on a Directory and Entry that read_directory produced from
 * the same archive.
 */
#include "diagnostics/zip_directory.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace tallowmere::history_diagnostics::zip {
namespace {

// Zip numbers are little-endian, so this signature appears in the file as the bytes 50 4b 03 04,
// "PK" followed by 3 and 4.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// These sizes cover the fixed parts only; names, extra fields and comments follow them with
// lengths of their own.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// Reads little-endian, so the bytes 34 12 give 0x1234. The casts stop bytes above 0x7f from being
// sign-extended. There is no bounds check in these readers: the caller must have made sure that
// the whole field lies inside the view.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::uint64_t u64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// begin + length <= limit, without overflow.
bool fits(std::uint64_t begin, std::uint64_t length, std::uint64_t limit) {
  // For begin 10 and length 2^64 - 1 a plain sum would wrap to 9 and seem to fit; the subtraction
  // cannot wrap once begin <= limit holds.
  return begin <= limit && length <= limit - begin;
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The fields are 64 bits wide so that classic and ZIP64 values fit alike.
struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_limit = 0;  // where the central directory must end
};

// The classic end record must reach exactly to the end of the archive
// (its comment included); the last such record wins.
std::optional<std::size_t> find_end_record(std::string_view archive) {
  if (archive.size() < kEndRecordSize) return std::nullopt;
  std::size_t last = archive.size() - kEndRecordSize;
  // The comment length is a 16-bit field, so the record starts at most 65535 bytes before its last
  // possible place.
  std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // Compares before decrementing, so it tries last down to first, both included, and also stops
  // correctly when first is 0. In a 100-byte archive last is 78; a record with a 10-byte comment
  // is found at 68, as 68 + 22 + 10 = 100.
  for (std::size_t at = last + 1; at-- > first;) {
    if (u32(archive, at) == kEndRecord && at + kEndRecordSize + u16(archive, at + 20) == archive.size()) return at;
  }
  return std::nullopt;
}

std::expected<EndRecord, std::string> read_end_record(std::string_view archive) {
  auto at = find_end_record(archive);
  if (!at) return fail("no end of central directory record");
  std::size_t pos = *at;
  std::uint16_t disk = u16(archive, pos + 4), directory_disk = u16(archive, pos + 6);
  std::uint16_t disk_entries = u16(archive, pos + 8), entries = u16(archive, pos + 10);
  std::uint32_t size = u32(archive, pos + 12), offset = u32(archive, pos + 16);
  // The locator, if there is one, sits directly before the end record.
  bool has_locator = pos >= kZip64LocatorSize && u32(archive, pos - kZip64LocatorSize) == kZip64Locator;
  // A field with all bits set means that the real value is in the ZIP64 record, so without a
  // locator it cannot be resolved.
  bool saturated = disk == 0xFFFF || directory_disk == 0xFFFF || disk_entries == 0xFFFF || entries == 0xFFFF ||
                   size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
  if (!has_locator) {
    if (saturated) return fail("ZIP64 values without a ZIP64 locator");
    if (disk != 0 || directory_disk != 0 || disk_entries != entries) return fail("archive spans several disks");
    return EndRecord{entries, size, offset, pos};
  }
  // From here on the ZIP64 record alone supplies the values; those of the classic record are not
  // compared with it.
  std::size_t locator = pos - kZip64LocatorSize;
  std::uint32_t record_disk = u32(archive, locator + 4);
  std::uint64_t record = u64(archive, locator + 8);
  std::uint32_t disks = u32(archive, locator + 16);
  if (record_disk != 0 || disks > 1) return fail("archive spans several disks");
  // The bounds test comes first, as it makes the signature and the later fields of the record
  // readable.
  if (!fits(record, kZip64EndRecordSize, locator) || u32(archive, record) != kZip64EndRecord)
    return fail("bad ZIP64 end record");
  std::uint64_t record_size = u64(archive, record + 4);
  // The stored size leaves out the signature and the size field itself, 4 + 8 = 12 bytes, so the
  // smallest valid value is 56 - 12 = 44. The record must also end exactly where the locator
  // begins.
  if (record_size < kZip64EndRecordSize - 12 || record + 12 + record_size != locator)
    return fail("bad ZIP64 end record size");
  std::uint32_t disk64 = u32(archive, record + 16), directory_disk64 = u32(archive, record + 20);
  std::uint64_t disk_entries64 = u64(archive, record + 24), entries64 = u64(archive, record + 32);
  if (disk64 != 0 || directory_disk64 != 0 || disk_entries64 != entries64) return fail("archive spans several disks");
  // The central directory must end where the ZIP64 record starts, not at the classic end record.
  return EndRecord{entries64, u64(archive, record + 40), u64(archive, record + 48), record};
}

// Marks which fields of a central header were saturated and so must come from the extra block.
struct Zip64Fields {
  bool uncompressed, compressed, offset, disk;
};

// Replaces the saturated 32-bit fields by the values of the ZIP64 extra block.
std::expected<void, std::string> apply_extra(std::string_view extra, Zip64Fields need, Entry& entry,
                                             std::uint32_t& disk) {
  bool found = false;
  std::size_t at = 0;
  // The extra field is a series of blocks, each with a 2-byte id, a 2-byte size and that many
  // bytes of data. Unknown ids are skipped, and so is any ZIP64 block after the first.
  while (at < extra.size()) {
    if (extra.size() - at < 4) return fail("truncated extra field");
    std::uint16_t id = u16(extra, at), size = u16(extra, at + 2);
    if (extra.size() - at - 4 < size) return fail("extra field overruns its header");
    if (id == kZip64ExtraId && !found) {
      found = true;
      std::string_view block = extra.substr(at + 4, size);
      std::size_t used = 0;
      // Takes the next value from the block, or nothing if too few bytes remain. used never passes
      // the block's size, so the subtraction cannot wrap.
      auto take = [&](std::size_t width) -> std::optional<std::uint64_t> {
        if (block.size() - used < width) return std::nullopt;
        std::uint64_t value = width == 8 ? u64(block, used) : u32(block, used);
        used += width;
        return value;
      };
      std::optional<std::uint64_t> value;
      // The block holds only the saturated fields, without labels, in this fixed order. If just
      // the offset is saturated, it stands in the first 8 bytes, so reordering these steps would
      // assign values to the wrong fields.
      if (need.uncompressed && !(value = take(8))) return fail("short ZIP64 extra field");
      if (need.uncompressed) entry.uncompressed_size = *value;
      if (need.compressed && !(value = take(8))) return fail("short ZIP64 extra field");
      if (need.compressed) entry.compressed_size = *value;
      if (need.offset && !(value = take(8))) return fail("short ZIP64 extra field");
      if (need.offset) entry.local_header_offset = *value;
      if (need.disk && !(value = take(4))) return fail("short ZIP64 extra field");
      if (need.disk) disk = static_cast<std::uint32_t>(*value);
    }
    at += 4 + size;
  }
  if ((need.uncompressed || need.compressed || need.offset || need.disk) && !found)
    return fail("saturated sizes without a ZIP64 extra field");
  return {};
}

}  // namespace

std::expected<Directory, std::string> read_directory(std::string_view archive) {
  auto end = read_end_record(archive);
  if (!end) return std::unexpected(end.error());
  // The directory must fill the space up to the limit exactly, so no stray bytes can lie between
  // it and the end record.
  if (!fits(end->directory_offset, end->directory_size, end->directory_limit) ||
      end->directory_offset + end->directory_size != end->directory_limit)
    return fail("the central directory does not end at the end record");
  // Each header takes at least 46 bytes, so a 92-byte directory holds at most 2. An absurd count
  // is thus refused before the loop starts.
  if (end->entries > end->directory_size / kCentralHeaderSize) return fail("more entries than the directory holds");

  Directory directory;
  directory.directory_offset = end->directory_offset;
  std::size_t at = static_cast<std::size_t>(end->directory_offset);
  std::size_t limit = static_cast<std::size_t>(end->directory_limit);
  for (std::uint64_t i = 0; i < end->entries; ++i) {
    // at never passes limit: it starts at or below it and moves only over bytes already checked,
    // so the subtraction cannot wrap.
    if (limit - at < kCentralHeaderSize || u32(archive, at) != kCentralHeader)
      return fail("bad central directory header " + std::to_string(i));
    Entry entry;
    entry.flags = u16(archive, at + 8);
    entry.method = u16(archive, at + 10);
    entry.crc32 = u32(archive, at + 16);
    entry.compressed_size = u32(archive, at + 20);
    entry.uncompressed_size = u32(archive, at + 24);
    std::size_t name_length = u16(archive, at + 28), extra_length = u16(archive, at + 30);
    std::size_t comment_length = u16(archive, at + 32);
    std::uint32_t disk = u16(archive, at + 34);
    entry.local_header_offset = u32(archive, at + 42);
    std::size_t variable = name_length + extra_length + comment_length;
    if (limit - at - kCentralHeaderSize < variable) return fail("central directory header " + std::to_string(i) + " overruns the directory");
    // The variable part holds the name, then the extra field, then the comment. The comment is
    // only skipped.
    entry.name.assign(archive.substr(at + kCentralHeaderSize, name_length));
    Zip64Fields need{entry.uncompressed_size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                     entry.local_header_offset == 0xFFFFFFFF, disk == 0xFFFF};
    // Must run before the disk test below, since a saturated disk number gets its real value here.
    auto applied =
        apply_extra(archive.substr(at + kCentralHeaderSize + name_length, extra_length), need, entry, disk);
    if (!applied) return fail(applied.error() + " in entry " + std::to_string(i));
    if (disk != 0) return fail("entry " + std::to_string(i) + " lies on another disk");
    directory.entries.push_back(std::move(entry));
    at += kCentralHeaderSize + variable;
  }
  // Bytes left over mean that the declared count and the directory disagree.
  if (at != limit) return fail("the central directory holds more than its entries");
  return directory;
}

bool decodable(const Entry& entry) {
  // Bit 0 of the flags marks an encrypted entry.
  return (entry.flags & kFlagEncrypted) == 0 && (entry.method == kMethodStored || entry.method == kMethodDeflated);
}

std::expected<std::string_view, std::string> entry_data(std::string_view archive, const Directory& directory,
                                                        const Entry& entry) {
  std::uint64_t at = entry.local_header_offset;
  // The limit is the start of the central directory, so a local header can neither overlap it nor
  // lie behind it.
  if (!fits(at, kLocalHeaderSize, directory.directory_offset) || u32(archive, at) != kLocalHeader)
    return fail("bad local header");
  // The name and extra lengths are read from the local header, because its extra field may differ
  // in length from the central one. With offset 0, a 12-byte name and no extra field, the data
  // starts at 30 + 12 = 42.
  std::uint64_t start = at + kLocalHeaderSize + u16(archive, at + 26) + u16(archive, at + 28);
  if (!fits(start, entry.compressed_size, directory.directory_offset)) return fail("entry data overruns the archive");
  // The view points into the archive, so it is valid only as long as the archive's bytes are.
  return archive.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.compressed_size));
}

}  // namespace tallowmere::history_diagnostics::zip
