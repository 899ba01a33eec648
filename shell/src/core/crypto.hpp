#pragma once
#include <span>
#include <string>
#include <string_view>

namespace shell {

std::string base64_encode(std::span<const unsigned char> bytes);
std::string sha256_base64(std::string_view data);
// `bytes` random bytes from the system generator, base64-encoded.
std::string random_base64(size_t bytes);
std::string random_hex(size_t bytes);

}  // namespace shell
