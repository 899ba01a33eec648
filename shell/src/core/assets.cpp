/*
 * Serves compressed assets from one byte blob through a sorted index, and turns request paths into
 * the keys that index uses. AssetTable::find binary-searches the index and checks each hit's range
 * against the blob. Both contains and get go through find, and get passes the range to
 * brotli_decode with the entry's recorded size. normalise_asset_path strips the query,
 * percent-decodes and folds dot segments into a rooted key, and content_type_for picks a response
 * type from that key's extension.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <brotli/decode.h>

namespace shell {

AssetTable::AssetTable(std::span<const uint8_t> blob, std::span<const AssetEntry> index)
    : blob_(blob), index_(index) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // lower_bound needs index_ sorted ascending by key and returns the first entry not below key, so
  // equality is checked next.
  auto it = std::lower_bound(index_.begin(), index_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == index_.end() || it->key != key) return nullptr;
  // An entry whose range runs past the end of the blob is treated as missing instead of being
  // read.
  if (size_t{it->offset} + it->size > blob_.size()) return nullptr;
  return &*it;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  // A failed decode, or a size other than original_size, also gives nullopt.
  return brotli_decode(blob_.subspan(entry->offset, entry->size), entry->original_size);
}

std::optional<std::string> brotli_decode(std::span<const uint8_t> compressed, size_t expected_size) {
  std::string out(expected_size, '\0');
  size_t out_size = expected_size;
  // out_size goes in as the buffer's capacity and comes back as the decoded length, so a short
  // output is rejected below.
  auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string normalise_asset_path(std::string_view path) {
  // A key that no table holds: the lookup misses and the index page is served.
  static constexpr std::string_view kInvalid = "\x01invalid";
  // Query and fragment are cut before decoding, so an encoded %3F stays part of the path.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);

  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // A '%' needs two characters after it, so a path ending in '%4' is rejected whole.
      if (i + 2 >= path.size()) return std::string(kInvalid);
      int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi < 0 || lo < 0) return std::string(kInvalid);
      c = static_cast<char>(hi * 16 + lo);
      // An encoded separator or NUL would let a single segment smuggle structure.
      if (c == '/' || c == '\\' || c == '\0') return std::string(kInvalid);
      i += 2;
    } else if (c == '\\' || c == '\0') {
      return std::string(kInvalid);
    }
    decoded.push_back(c);
  }

  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  // Empty and '.' segments drop out, and '..' removes the previous segment without climbing above
  // the root: '/a/./b/../c%2Ed?x=1' becomes '/a/c.d' and '/../x' becomes '/x'.
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string key;
  for (auto s : segments) {
    key += '/';
    key += s;
  }
  // When no segments are left, as for '' or '/..', the key is '/'.
  return key.empty() ? "/" : key;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".scml", "application/xml"},
  }};
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot counts only in the last segment, so '/v1.2/readme' gets the default type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(key.substr(dot));
  // Case is ignored and only the text after the last dot counts: '/app.JS' is JavaScript, and
  // 'x.tar.gz' looks up '.gz'.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (auto [suffix, type] : kTypes)
    if (suffix == ext) return type;
  return "application/octet-stream";
}

}  // namespace shell
