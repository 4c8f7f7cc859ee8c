// tallowmere-assetgen <dist-dir> <output.cpp> <function-name>
//
// Reads every regular file below <dist-dir>, compresses it with Brotli and
// writes a C++ source defining `tallowmere::host::AssetTable <function-name>()`: a
// table sorted by path ("/" + the file's path relative to <dist-dir>) with
// each file's MIME type and compressed bytes. The output is written to a
// temporary file and renamed into place, so a failed run leaves no partial
// table behind.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <brotli/encode.h>

#include "host/assets.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/assets/x.js"
  fs::path file;
  std::string original;
  std::string compressed;
  std::string error;
};

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(buffer).str();
  return true;
}

// Text compresses well and is worth the slowest setting; pictures, video,
// woff2 fonts and workbooks are compressed already, so a fast setting keeps
// the build quick for the same size.
int quality_for(std::string_view path) {
  std::string_view type = tallowmere::host::mime_type_for(path);
  for (std::string_view dense : {"image/png", "image/jpeg", "image/webp", "image/gif", "image/avif", "video/",
                                 "audio/", "font/woff", "application/zip", "application/pdf",
                                 "application/vnd.openxmlformats"}) {
    if (type.starts_with(dense)) return 5;
  }
  return BROTLI_MAX_QUALITY;
}

void compress(Entry& e) {
  if (!read_file(e.file, e.original)) {
    e.error = "cannot read " + e.file.string();
    return;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(e.original.size());
  if (size == 0) size = e.original.size() + 1024;
  e.compressed.resize(size);
  if (!BrotliEncoderCompress(quality_for(e.path), BROTLI_MAX_WINDOW_BITS,
                             BROTLI_MODE_GENERIC, e.original.size(),
                             reinterpret_cast<const uint8_t*>(e.original.data()), &size,
                             reinterpret_cast<uint8_t*>(e.compressed.data()))) {
    e.error = "cannot compress " + e.file.string();
    return;
  }
  e.compressed.resize(size);
}

// A C++ string literal body for arbitrary text: printable ASCII as is, the
// rest as three-digit octal escapes (which never swallow a following digit).
void put_literal(std::ostream& out, std::string_view bytes, std::size_t per_line) {
  std::size_t on_line = 0;
  out << '"';
  for (unsigned char c : bytes) {
    if (per_line && on_line == per_line) {
      out << "\"\n    \"";
      on_line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    }
    ++on_line;
  }
  out << '"';
}

int fail(const std::string& message) {
  std::cerr << "tallowmere-assetgen: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: tallowmere-assetgen <dist-dir> <output.cpp> <function-name>");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  const std::string function = argv[3];

  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    return fail(dist.string() + " is not a directory; build the web interface first (scripts/build)");
  }
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    Entry e;
    e.file = it->path();
    e.path = "/" + fs::relative(it->path(), dist, ec).generic_string();
    if (ec) break;
    entries.push_back(std::move(e));
  }
  if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  if (!std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.path == "/index.html"; })) {
    return fail(dist.string() + " holds no index.html; build the web interface first (scripts/build)");
  }

  // Compress on every core: the largest files dominate, so take them first.
  std::vector<Entry*> order;
  for (auto& e : entries) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
    return fs::file_size(a->file) > fs::file_size(b->file);
  });
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < order.size();) compress(*order[k]);
    });
  }
  for (auto& w : workers) w.join();
  for (const auto& e : entries) {
    if (!e.error.empty()) return fail(e.error);
  }

  std::ostringstream out;
  out << "// Generated by tallowmere-assetgen from the built web interface. Do not edit.\n"
      << "#include \"host/assets.hpp\"\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr char kBlob" << i << "[] =\n    ";
    put_literal(out, entries[i].compressed, 96);
    out << ";\n";
  }
  out << "\nconstexpr tallowmere::host::Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    out << "    {";
    put_literal(out, e.path, 0);
    out << ", ";
    put_literal(out, tallowmere::host::mime_type_for(e.path), 0);
    out << ", {kBlob" << i << ", sizeof(kBlob" << i << ") - 1}, " << e.original.size() << "u},\n";
  }
  out << "};\n\n}  // namespace\n\nnamespace tallowmere::host {\n\nAssetTable " << function
      << "() { return AssetTable(kAssets); }\n\n}  // namespace tallowmere::host\n";

  fs::path tmp = output;
  tmp += ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, output, ec);
  if (ec) return fail("cannot move " + tmp.string() + " to " + output.string() + ": " + ec.message());
  return 0;
}
