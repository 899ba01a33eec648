#pragma once
#include <span>
#include <string>
#include <string_view>

namespace shell {

std::string base64_encode(std::span<const unsigned char> bytes);
// The same text, about twice as fast, for bulk data that is no secret (HTTP bodies on their way to the
// page): it looks bytes up in tables, so its timing depends on them.
std::string base64_encode_bulk(std::string_view bytes);
std::string sha256_base64(std::string_view data);
// `bytes` random bytes from the system generator, base64-encoded.
std::string random_base64(size_t bytes);
std::string random_hex(size_t bytes);

}  // namespace shell
