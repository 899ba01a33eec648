// A downloaded update manifest: reading it never fails badly, and an offered update is newer than
// the running version and names a download and a signature.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shell::plugins;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = shell::Json::parse(text, nullptr, false);
  if (!is_update_manifest(manifest)) return 0;
  constexpr std::string_view kCurrent = "0.1.0";
  auto update = update_from_manifest(manifest, kCurrent, "linux-x86_64");
  if (update && *update) {
    const UpdateInfo& info = **update;
    auto newer = compare_versions(info.version, kCurrent);
    if (!newer || *newer <= 0 || info.url.empty() || info.signature.empty()) std::abort();
    // Ordering is antisymmetric for every version the manifest can bring.
    auto older = compare_versions(kCurrent, info.version);
    if (!older || *older >= 0) std::abort();
  }
  return 0;
}
