#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// One file of the packed table: its Brotli stream sits at [offset, offset + size) in the blob.
struct AssetEntry {
  std::string_view key;
  uint32_t offset;
  uint32_t size;
  uint32_t original_size;
};

// Read-only table of Brotli-compressed files, looked up by exact key ("/index.html").
class AssetTable {
 public:
  AssetTable(std::span<const uint8_t> blob, std::span<const AssetEntry> index);

  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return index_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  std::span<const uint8_t> blob_;
  std::span<const AssetEntry> index_;  // sorted by key
};

// Turns a request path into a table key: query and fragment dropped, percent-decoded once,
// "." and ".." segments resolved without ever climbing above the root. Anything suspicious
// (NUL, backslash, encoded slash) yields a key that cannot match, so the caller falls back.
std::string normalise_asset_path(std::string_view request_path);

std::string_view content_type_for(std::string_view key);

std::optional<std::string> brotli_decode(std::span<const uint8_t> compressed, size_t expected_size);

}  // namespace shell
