/*
 * Checks the tables of compressed web files that the host serves, how a request path picks an
 * entry, and the generator program that makes such tables. The fixture table is compared file by
 * file with its source folder, while the embedded one is only checked for consistency with itself.
 * Small hand-written tables cover what validation reports, and the generator is run as a child
 * process to see that failure leaves no output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/assets.hpp"

namespace tallowmere::host {
// Holds the files of HOST_FIXTURE_DIR, which the tests below compare it with.
AssetTable fixture_assets();
}

namespace {

namespace fs = std::filesystem;
using tallowmere::host::Asset;
using tallowmere::host::AssetTable;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Stream-buffer iterators copy every byte, whitespace included; a file that cannot be opened
  // reads as empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder, keyed the way the table keys them.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are skipped, and generic_string keeps forward slashes, so assets/app.js below dir
    // becomes "/assets/app.js".
    if (entry.is_regular_file()) out.push_back("/" + fs::relative(entry.path(), dir).generic_string());
  }
  // Directory iteration has no defined order, while the table's entries must be sorted to pass
  // validation.
  std::sort(out.begin(), out.end());
  return out;
}

void expect_table_matches_folder(const AssetTable& table, const fs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& a : table.entries()) paths.emplace_back(a.path);
  // Comparing the whole lists catches missing and extra files alike, and stops before contents are
  // compared under wrong names.
  ASSERT_EQ(paths, listing(dir));
  for (const auto& a : table.entries()) {
    auto bytes = tallowmere::host::decompress(a);
    ASSERT_TRUE(bytes) << bytes.error();
    // The leading slash has to go: joining dir with an absolute path would discard dir.
    EXPECT_EQ(*bytes, read(dir / std::string(a.path.substr(1)))) << a.path;
    EXPECT_EQ(a.mime, tallowmere::host::mime_type_for(a.path)) << a.path;
  }
}

TEST(AssetTable, GeneratedTableHoldsEveryFileCompressedAndIntact) {
  auto table = tallowmere::host::fixture_assets();
  // validate returns a message only when something is wrong, so an empty optional means the table
  // is good.
  EXPECT_FALSE(table.validate()) << *table.validate();
  expect_table_matches_folder(table, HOST_FIXTURE_DIR);
  const Asset* blob = table.find("/assets/blob.bin");
  ASSERT_NE(blob, nullptr);
  EXPECT_LT(blob->brotli.size(), blob->size) << "stored compressed";
}

// The folder may be rebuilt after the program was, so the embedded table is
// checked on its own terms; the generator itself is checked against a fixture.
TEST(AssetTable, EmbeddedWebInterfaceIsComplete) {
  auto table = tallowmere::host::embedded_assets();
  EXPECT_FALSE(table.validate());
  for (const auto& a : table.entries()) {
    auto bytes = tallowmere::host::decompress(a);
    ASSERT_TRUE(bytes) << bytes.error();
    // The size field is the length after decompression, not that of the brotli bytes.
    EXPECT_EQ(bytes->size(), a.size) << a.path;
  }
  const Asset* index = table.find("/index.html");
  const Asset* spa = table.find("/spa.html");
  ASSERT_NE(index, nullptr);
  ASSERT_NE(spa, nullptr);
  EXPECT_EQ(*tallowmere::host::decompress(*index), *tallowmere::host::decompress(*spa));
  // Pointers are compared, so resolve must return the very entry that find does, not an equal one.
  EXPECT_EQ(table.resolve("/fire"), index);
}

TEST(AssetTable, ResolvesPathThenIndexBelowItThenTheApplicationPage) {
  auto table = tallowmere::host::fixture_assets();
  // An exact match wins, then index.html below the path, then /index.html. Escapes are decoded
  // before the lookup, so %61 becomes "a" and "/%61ssets/app.js" finds the real file, while a
  // broken escape such as "%2" falls through to the application page.
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/docs//", "/docs/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/fire", "/index.html"},
      {"/fire/scenarios/12", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/nested", "/index.html"},                       // a folder without index.html
      {"/with%20space.txt", "/with space.txt"},         // percent-encoded request
      {"/%61ssets/app.js", "/assets/app.js"},
      {"/with%2", "/index.html"},                       // malformed escape
      {"/index.html%00", "/index.html"},                // encoded NUL never matches a file
      {"/ASSETS/app.js", "/index.html"},                // paths are case-sensitive
  };
  for (const auto& c : cases) {
    const Asset* hit = table.resolve(c.request);
    ASSERT_NE(hit, nullptr) << c.request;
    EXPECT_EQ(hit->path, c.served) << c.request;
  }
}

TEST(AssetTable, ValidateNamesWhatIsWrong) {
  // Each table breaks one rule, so the message can be tied to it. Here "/index.html" stands before
  // "/a.js", which sorts lower.
  static constexpr Asset unsorted[] = {{"/index.html", "text/html", "", 0}, {"/a.js", "text/javascript", "", 0}};
  static constexpr Asset repeated[] = {{"/index.html", "text/html", "", 0}, {"/index.html", "text/html", "", 0}};
  static constexpr Asset relative[] = {{"index.html", "text/html", "", 0}};
  static constexpr Asset no_index[] = {{"/a.js", "text/javascript", "", 0}};
  // value_or turns a missing message into an empty string, so a table wrongly accepted fails the
  // search instead of reading an empty optional.
  EXPECT_NE(AssetTable(unsorted).validate().value_or("").find("not sorted"), std::string::npos);
  EXPECT_NE(AssetTable(repeated).validate().value_or("").find("repeat"), std::string::npos);
  EXPECT_NE(AssetTable(relative).validate().value_or("").find("does not begin with"), std::string::npos);
  EXPECT_NE(AssetTable(no_index).validate().value_or("").find("no /index.html"), std::string::npos);
  EXPECT_EQ(AssetTable(no_index).resolve("/a.js")->path, "/a.js");
  // Without /index.html there is no last resort, so an unknown path gives null, though exact
  // matches still work.
  EXPECT_EQ(AssetTable(no_index).resolve("/fire"), nullptr);
}

TEST(AssetTable, CorruptCompressedBytesAreAnError) {
  static constexpr Asset broken{"/x.txt", "text/plain", "not brotli at all", 5};
  auto bytes = tallowmere::host::decompress(broken);
  ASSERT_FALSE(bytes);
  // The error names the asset, so a damaged entry can be found in the table.
  EXPECT_NE(bytes.error().find("/x.txt"), std::string::npos);
}

TEST(AssetTable, MimeTypesByExtension) {
  // The extension is matched without regard to case, as .MJS shows. A name ending in a dot has no
  // usable extension, and the dot in "/v.1/file" belongs to the folder, so both get the general
  // binary type.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-3f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/worker.MJS", "text/javascript; charset=utf-8"},
      {"/assets/katex.css", "text/css; charset=utf-8"},
      {"/assets/KaTeX_Main-Regular.woff2", "font/woff2"},
      {"/assets/vault.webm", "video/webm"},
      {"/assets/vault.mov", "video/quicktime"},
      {"/favicon.svg", "image/svg+xml"},
      {"/imports/tallowmere-import-template.xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"/sitemap.xml", "application/xml"},
      {"/README", "application/octet-stream"},
      {"/archive.", "application/octet-stream"},
      {"/v.1/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(tallowmere::host::mime_type_for(c.path), c.type) << c.path;
}

// The shell splits args into the generator's arguments, and its error output is dropped. The
// result is the raw status from system, so callers should only compare it with 0.
int run_generator(const std::string& args) {
  return std::system((std::string(TALLOWMERE_ASSETGEN) + " " + args + " 2>/dev/null").c_str());
}

TEST(AssetGenerator, RefusesAFolderWithoutTheApplicationPageAndLeavesNoOutput) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("assetgen-" + std::to_string(::getpid()));
  fs::create_directories(root / "dist");
  std::ofstream(root / "dist" / "app.js") << "1";
  fs::path out = root / "table.cpp";
  // The folder exists but holds only app.js; the next call names a folder that does not exist at
  // all.
  EXPECT_NE(run_generator((root / "dist").string() + " " + out.string() + " table"), 0);
  EXPECT_NE(run_generator((root / "missing").string() + " " + out.string() + " table"), 0);
  EXPECT_FALSE(fs::exists(out));
  // A leftover temporary file would also count as output.
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  fs::remove_all(root);
}

}  // namespace
