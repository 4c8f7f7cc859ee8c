// The built web interface, embedded in the program at build time.
//
// tallowmere-assetgen turns every file of web/dist into one Asset: its path
// (beginning with "/"), its MIME type and its Brotli-compressed bytes. The
// entries are sorted by path in byte order, so a lookup is a binary search.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tallowmere::host {

struct Asset {
  std::string_view path;    // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;    // Content-Type to serve it with
  std::string_view brotli;  // compressed bytes
  std::size_t size = 0;     // length once decompressed
};

class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const Asset> entries) : entries_(entries) {}

  std::span<const Asset> entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  // The entry stored under exactly this path, or null.
  const Asset* find(std::string_view path) const;

  // The entry served for a request path (as it appears in the URL, still
  // percent-encoded): the path itself, then the path followed by
  // "/index.html", then "/index.html", so every route of the single-page
  // application loads the application. Null only when the table has no
  // "/index.html".
  const Asset* resolve(std::string_view request_path) const;

  // Empty when the table is usable; otherwise what is wrong with it (unsorted
  // or repeated paths, a path not beginning with "/", no "/index.html").
  std::optional<std::string> validate() const;

 private:
  std::span<const Asset> entries_;
};

// The asset's original bytes.
std::expected<std::string, std::string> decompress(const Asset& asset);

// Content-Type for a file name, by its extension (text types carry
// "; charset=utf-8"); "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// Decodes %XX escapes; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The table generated from web/dist.
AssetTable embedded_assets();

}  // namespace tallowmere::host
