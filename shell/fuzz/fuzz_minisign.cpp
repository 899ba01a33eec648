// Minisign public keys (the app's setting) and signatures (from the update manifest): parsing and
// checking never fail badly, and a signature that verifies binds exactly the data it was made for.
// The first byte chooses: even parses the rest as a key, odd checks it as a signature.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/updater.hpp"

namespace {

constexpr std::string_view kKey =
    "untrusted comment: minisign public key B830B6016D137BDB\n"
    "RWTbexNtAbYwuNAGhxjS5yfvJPBGVRbB8J3mHiCdJNXpuJLxqKSqIjxr\n";
constexpr std::string_view kData = "update bytes\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shell::plugins;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    (void)parse_minisign_key(text);
    return 0;
  }
  static const MinisignKey key = *parse_minisign_key(kKey);
  // Whatever passes for the fixed data must not pass for any other data.
  if (verify_minisign(kData, text, key) && verify_minisign("update bytes?\n", text, key)) std::abort();
  return 0;
}
