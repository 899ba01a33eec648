// Accelerator texts from the page (push-to-talk) and the settings: parsing never fails badly, and a
// parsed accelerator's canonical spelling parses back to the same accelerator.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/global_shortcut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = shell::plugins::parse_accelerator(text);
  if (!parsed) return 0;
  if (parsed->key.empty() || parsed->keysym.empty()) std::abort();
  auto again = shell::plugins::parse_accelerator(parsed->text());
  if (!again || *again != *parsed) std::abort();
  return 0;
}
