/*
 * Straight RGBA pixels with their dimensions, plus PNG decoding and encoding whose failures come
 * back as text.
 */
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// Straight (non-premultiplied) RGBA pixels, row by row.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  // A 2x3 image needs exactly 24 bytes; a zero width or height is never valid.
  bool valid() const { return width > 0 && height > 0 && rgba.size() == size_t{width} * height * 4; }
  friend bool operator==(const Image&, const Image&) = default;
};

Result<Image> decode_png(std::span<const uint8_t> png);
Result<std::vector<uint8_t>> encode_png(const Image& image);

}  // namespace shell
