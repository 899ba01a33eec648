/*
 * Base64, hex, hashing and random-value helpers, mostly built on libsodium. The functions that
 * call the hash or the random generator run ensure_sodium first. base64_encode_bulk uses its own
 * lookup table instead of the library.
 */
#include "core/crypto.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace shell {
namespace {

void ensure_sodium() {
  // sodium_init runs once, on the first call; if it failed, every later call throws as well.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium failed to initialise");
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

std::string base64_encode_bulk(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two output characters per 12 input bits: half the lookups of one per 6 bits.
  static const auto kPairs = [] {
    // Entry i holds the characters for the high and low six bits of the 12-bit value i.
    std::array<std::array<char, 2>, 4096> pairs{};
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
  }();
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* at = out.data();
  size_t i = 0;
  // Each group of 3 bytes forms 24 bits that split into two 12-bit halves: 'Man' gives 0x4D616E,
  // whose halves 1238 and 366 produce 'TWFu'.
  for (; i + 3 <= bytes.size(); i += 3, at += 4) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    std::memcpy(at, kPairs[v >> 12].data(), 2);
    std::memcpy(at + 2, kPairs[v & 4095].data(), 2);
  }
  if (size_t left = bytes.size() - i; left > 0) {  // one or two bytes: the rest stays '='
    // A single trailing 'M' gives 'TQ==', two characters with the padding already in place.
    uint32_t v = (uint32_t(in[i]) << 16) | (left == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    at[0] = kAlphabet[v >> 18];
    at[1] = kAlphabet[(v >> 12) & 63];
    if (left == 2) at[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string sha256_base64(std::string_view data) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return base64_encode(digest);
}

std::string random_base64(size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  return base64_encode(buffer);
}

std::string random_hex(size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  // The extra byte holds the NUL that sodium_bin2hex writes, which pop_back then removes.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buffer.data(), buffer.size());
  out.pop_back();
  return out;
}

}  // namespace shell
