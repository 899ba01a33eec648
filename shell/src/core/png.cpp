// PNG through libpng's simplified API: always 8-bit straight RGBA in and out.
#include <png.h>

#include <cstdlib>
#include <memory>

#include "shell/image.hpp"

namespace shell {

namespace {

// Far above any icon we draw; stops a hostile header from asking for gigabytes.
constexpr size_t max_decoded_bytes = size_t{256} << 20;

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

Result<Image> decode_png(std::span<const uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return fail(std::string("PNG decode failed: ") + image.message);
  image.format = PNG_FORMAT_RGBA;
  size_t bytes = PNG_IMAGE_SIZE(image);
  if (image.width == 0 || image.height == 0 || bytes / 4 / image.width != image.height ||
      bytes > max_decoded_bytes)
    return fail("PNG decode failed: image too large");
  Image out{image.width, image.height, std::vector<uint8_t>(bytes)};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    return fail(std::string("PNG decode failed: ") + image.message);
  return out;
}

Result<std::vector<uint8_t>> encode_png(const Image& source) {
  if (!source.valid()) return fail("PNG encode failed: invalid image");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = source.width;
  image.height = source.height;
  image.format = PNG_FORMAT_RGBA;
  ImageGuard guard{&image};
  // First pass sizes the buffer, second pass fills it.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.rgba.data(), 0, nullptr))
    return fail(std::string("PNG encode failed: ") + image.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.rgba.data(), 0, nullptr))
    return fail(std::string("PNG encode failed: ") + image.message);
  out.resize(size);
  return out;
}

}  // namespace shell
