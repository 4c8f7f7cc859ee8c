/*
 * Drives the archive check, the save step and the ZIP directory reader with archives built in
 * memory plus one stored fixture. A check yields either success or an error text, which the tests
 * compare exactly, since path, size and format refusals have different texts. Saving is exercised
 * with the same bytes, so refused input must leave no file and accepted input must be written
 * unchanged. Damage tests start from a good archive, use its parsed directory to find offsets, and
 * alter single bytes in a copy.
 */
#include <gtest/gtest.h>

#include <regex>

#include "diagnostics/history_diagnostics.hpp"
#include "diagnostics/zip_directory.hpp"
#include "diagnostics_fixture.hpp"

namespace tallowmere::history_diagnostics {
namespace {

using testing::build_zip;
using testing::ZipEntry;
using testing::ZipOptions;

class ArchiveTest : public testing::DownloadsTest {};

// Folds success and failure into one string, so a single comparison covers both and a mismatch
// prints the actual error text.
std::string error_of(const std::expected<void, std::string>& r) { return r ? std::string("accepted") : r.error(); }

TEST_F(ArchiveTest, SavesAnAcceptedArchiveByteForByteUnderAFreshPrivateName) {
  // The Downloads folder does not exist yet.
  std::string bytes = archive({{"listings/", ""}, {"a/../b.json", "{}"}, {"./fx/issues.json", "[]"}});
  auto path = save_history_diagnostics_zip(downloads, bytes);
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(std::regex_match(*path, std::regex(downloads + "/tallowmere-history-diagnostics-[0-9a-f]{16}\\.zip")))
      << *path;
  EXPECT_EQ(read(*path), bytes);
  EXPECT_EQ(mode_of(*path), 0600u);

  // Identical bytes saved twice must give two files: the name cannot depend on the content alone,
  // and the first file is not overwritten.
  auto again = save_history_diagnostics_zip(downloads, bytes);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(*again, *path);
  EXPECT_EQ(saved().size(), 2u);
}

TEST_F(ArchiveTest, ReadsAnArchiveFromAnotherZipWriter) {
  // The fixture is found relative to this source file's compiled path, so the source tree must be
  // present when the test runs.
  std::string bytes = read(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "history-diagnostics.zip");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(error_of(check_archive(bytes)), "accepted");
  auto directory = zip::read_directory(bytes);
  ASSERT_TRUE(directory) << directory.error();
  // These values describe the stored fixture and must change with it. The count is asserted first
  // because the lines below index up to entry 4.
  ASSERT_EQ(directory->entries.size(), 7u);
  EXPECT_EQ(directory->entries[0].name, "listings/");
  EXPECT_EQ(directory->entries[3].uncompressed_size, 1702u);
  EXPECT_EQ(directory->entries[4].name, "summary.json");
}

TEST_F(ArchiveTest, RefusesArchivesThatBreakARule) {
  const std::string kMiB100 = std::to_string(100ull << 20);
  struct Case {
    std::string what;
    std::string bytes;
    std::string_view error;
  };
  // Sizes in the fourth field are only declared, so huge entries cost no memory. Two entries of
  // 100 MiB each pass alone but total 200 MiB, over the 128 MiB limit. 5 GiB does not fit a 32-bit
  // size field, hence the ZIP64 form. The zero-byte name needs its explicit length of 3, or the
  // string would end after "a".
  std::vector<Case> cases = {
      {"climbs out", archive({{"a/../../b", ""}}), kInvalidArchivePath},
      {"climbs out at once", archive({{"../b", ""}}), kInvalidArchivePath},
      {"backslash", archive({{"a\\b", ""}}), kInvalidArchivePath},
      {"colon", archive({{"c:b", ""}}), kInvalidArchivePath},
      {"absolute", archive({{"/etc/b", ""}}), kInvalidArchivePath},
      {"zero byte", archive({{std::string("a\0b", 3), ""}}), kInvalidArchivePath},
      {"no summary", build_zip({{"README.txt", "x"}, {"Summary.json", R"({"version":1})"}}), kInvalidArchive},
      {"readme differs in case", build_zip({{"summary.json", R"({"version":1})"}, {"readme.txt", "x"}}),
       kInvalidArchive},
      {"readme in a folder", build_zip({{"summary.json", R"({"version":1})"}, {"docs/README.txt", "x"}}),
       kInvalidArchive},
      {"declares 200 MiB in total",
       archive({{"a.json", "{}", false, 100ull << 20}, {"b.json", "{}", false, 100ull << 20}}), kArchiveTooLarge},
      {"declares one byte over 128 MiB", archive({{"a.json", "{}", false, (128ull << 20) + 1}}), kArchiveTooLarge},
      {"ZIP64 entry declaring 5 GiB",
       build_zip({{"summary.json", R"({"version":1})"}, {"README.txt", "x"}, {"big", "", false, 5ull << 30}},
                 ZipOptions{.zip64 = true, .comment = {}}),
       kArchiveTooLarge},
      {"not a zip", "summary.json README.txt", kInvalidArchive},
      {"empty", "", kInvalidArchive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(check_archive(c.bytes)), c.error) << c.what;
    auto saved_path = save_history_diagnostics_zip(downloads, c.bytes);
    EXPECT_FALSE(saved_path) << c.what;
  }
  // Checked once after the loop, so a file left behind by any of the cases fails here.
  EXPECT_TRUE(saved().empty()) << "a refused archive is never saved";
}

TEST_F(ArchiveTest, EntryContentsAreNeverRead) {
  // Only the directory and the local headers are examined: whatever the
  // entries hold, however large, the archive is accepted and saved as it is.
  std::string good = archive();
  auto directory = zip::read_directory(good);
  ASSERT_TRUE(directory);
  const auto& summary = directory->entries[1];
  ASSERT_EQ(summary.name, "summary.json");
  auto data = zip::entry_data(good, *directory, summary);
  ASSERT_TRUE(data);
  std::string flipped = good;
  // The entry data is a view into `good`, so the pointer difference is an offset that is equally
  // valid in the same-length copy. XOR with 0x10 flips one bit, which guarantees the byte really
  // changes.
  flipped[static_cast<std::size_t>(data->data() - good.data())] ^= 0x10;

  // 120 MiB stays under the 128 MiB declared limit, yet is far above the 32 MiB input limit, so
  // this case passes only because the padding is compressed.
  const std::string padding(120ull << 20, ' ');
  struct Case {
    std::string what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"summary of 120 MiB", archive({}, R"({"version":1,"pad":")" + padding + R"("})")},
      {"summary not JSON", archive({}, "version: 1")},
      {"summary of version 2", archive({}, R"({"version":2})")},
      {"two summaries", build_zip({{"summary.json", R"({"version":1})"}, {"README.txt", "x"},
                                   {"summary.json", R"({"version":2})"}})},
      {"damaged deflated data", flipped},
      {"summary declares more than it holds",
       build_zip({{"summary.json", R"({"version":1})", true, 100ull << 20}, {"README.txt", "x"}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(check_archive(c.bytes)), "accepted") << c.what;
    auto path = save_history_diagnostics_zip(downloads, c.bytes);
    ASSERT_TRUE(path) << c.what << ": " << path.error();
    EXPECT_EQ(read(*path), c.bytes) << c.what;
  }
}

TEST_F(ArchiveTest, DeclaredTotalMayReachTheLimitExactly) {
  // The three small entries of archive() plus this one add up to 128 MiB.
  std::string small = archive();
  auto directory = zip::read_directory(small);
  ASSERT_TRUE(directory);
  std::uint64_t used = 0;
  for (const auto& e : directory->entries) used += e.uncompressed_size;
  // The entry holds nothing and only declares its size, so the sum is used + (limit - used),
  // exactly the limit. The next check declares one byte more and tips it over.
  EXPECT_EQ(error_of(check_archive(archive({{"pad", "", false, kMaxUncompressedBytes - used}}))), "accepted");
  EXPECT_EQ(error_of(check_archive(archive({{"pad", "", false, kMaxUncompressedBytes - used + 1}}))),
            kArchiveTooLarge);
}

TEST_F(ArchiveTest, ChecksEntriesInDirectoryOrder) {
  // The first offending entry decides which error is given.
  EXPECT_EQ(error_of(check_archive(archive({{"../x", ""}, {"big", "", false, 200ull << 20}}))), kInvalidArchivePath);
  EXPECT_EQ(error_of(check_archive(archive({{"big", "", false, 200ull << 20}, {"../x", ""}}))), kArchiveTooLarge);
}

TEST_F(ArchiveTest, RefusesDamagedArchives) {
  std::string good = archive();
  auto directory = zip::read_directory(good);
  ASSERT_TRUE(directory);

  // A local header that is not one: the entry cannot be read.
  std::string bad_local = good;
  // Breaks the first byte of the local header signature. The central directory stays intact, so
  // only a look at the local header itself can notice.
  bad_local[directory->entries[0].local_header_offset] = 'X';
  EXPECT_EQ(error_of(check_archive(bad_local)), kInvalidArchive);

  // The directory claims more entries than it holds.
  std::string bad_count = good;
  // The end record is 22 bytes when the archive has no comment, so this is its start.
  std::size_t end = bad_count.size() - 22;
  // Both entry counts, the total and the one for this disk, go from 3 to 4. They still agree with
  // each other, leaving the missing fourth header as the only contradiction. Writing the low byte
  // is enough, as the fields are little-endian.
  bad_count[end + 10] = 4;
  bad_count[end + 8] = 4;
  EXPECT_EQ(error_of(check_archive(bad_count)), kInvalidArchive);

  // Cut anywhere, the archive no longer opens.
  EXPECT_EQ(error_of(check_archive(good.substr(0, good.size() - 1))), kInvalidArchive);
  // Without its first byte, every offset recorded in the archive is one too high.
  EXPECT_EQ(error_of(check_archive(good.substr(1))), kInvalidArchive);

  // An entry that cannot be read for its flags or method, whichever entry it
  // is: encrypted, or compressed by a method other than stored or deflated.
  auto central_header = [&](std::size_t index) {
    std::size_t at = static_cast<std::size_t>(directory->directory_offset);
    // A central header is 46 fixed bytes plus the name, so index 2 skips two of each. This holds
    // only while the entries carry no extra field or comment.
    for (std::size_t i = 0; i < index; ++i) at += 46 + directory->entries[i].name.size();
    return at;
  };
  for (std::size_t index : {0u, 1u, 2u}) {
    std::string encrypted = good;
    // Bit 0 of the flags at offset 8 marks an encrypted entry.
    encrypted[central_header(index) + 8] |= 0x01;
    EXPECT_EQ(error_of(check_archive(encrypted)), kInvalidArchive) << directory->entries[index].name;
    std::string bzip2 = good;
    // The method sits at offset 10, and 12 is the ZIP number for bzip2.
    bzip2[central_header(index) + 10] = 12;
    EXPECT_EQ(error_of(check_archive(bzip2)), kInvalidArchive) << directory->entries[index].name;
  }
  // Stored entries are read as well as deflated ones.
  EXPECT_EQ(error_of(check_archive(build_zip({{"summary.json", R"({"version":1})"}, {"README.txt", "x"}}))),
            "accepted");
}

TEST_F(ArchiveTest, LimitsTheInputSizeAndTheEntryCount) {
  // An archive of exactly 32 MiB is opened and examined (and accepted); one
  // byte more is refused as too large.
  std::string base = archive({{"pad", ""}});
  // Filling the empty entry must grow the archive byte for byte, so the missing length is the
  // limit minus the base size. The assertion below confirms it.
  std::string exact = archive({{"pad", std::string(kMaxInputBytes - base.size(), 'p')}});
  ASSERT_EQ(exact.size(), kMaxInputBytes);
  EXPECT_EQ(error_of(check_archive(exact)), "accepted");
  // (Not even a valid archive: refused for its size before it is opened.)
  std::string over = exact + "x";
  ASSERT_EQ(over.size(), kMaxInputBytes + 1);
  EXPECT_EQ(error_of(check_archive(over)), kArchiveTooLarge);

  std::vector<ZipEntry> entries = {{"summary.json", R"({"version":1})"}, {"README.txt", "x"}};
  while (entries.size() < kMaxArchiveEntries) entries.push_back({"e/" + std::to_string(entries.size()), ""});
  EXPECT_EQ(error_of(check_archive(build_zip(entries))), "accepted");
  // One entry past the maximum gives the invalid-archive error, not the too-large one.
  entries.push_back({"one-more", ""});
  EXPECT_EQ(error_of(check_archive(build_zip(entries))), kInvalidArchive);
}

TEST_F(ArchiveTest, ReadsTheZip64Form) {
  std::string bytes = build_zip({{"summary.json", R"({"version":1})", true}, {"README.txt", "x"}},
                                ZipOptions{.zip64 = true, .comment = {}});
  EXPECT_EQ(error_of(check_archive(bytes)), "accepted");
}

TEST(ArchivePathTest, StaysInsideTheRoot) {
  // Going back up to the root itself is allowed: "a/./.." goes to depth 1, stays there, then
  // returns to 0.
  for (std::string_view name : {"summary.json", "a/b/c.json", "a/../b", "./a", "a//b", "listings/", "a/./.."})
    EXPECT_TRUE(stays_inside_root(name)) << name;
  // "a/../../b" runs through depths 1, 0 and -1, and is refused although it descends again
  // afterwards.
  for (std::string_view name : {"..", "../a", "a/../..", "a/../../b", "/a", "a\\b", "C:", "a:b"})
    EXPECT_FALSE(stays_inside_root(name)) << name;
}

}  // namespace
}  // namespace tallowmere::history_diagnostics
