// What a second launch writes to the first copy's socket: decoding refuses anything malformed, and
// a decoded message survives encoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shell::plugins;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = decode_launch_message(text);
  if (!message) return 0;
  if (size > kMaxLaunchMessage) std::abort();
  auto again = decode_launch_message(encode_launch_message(*message));
  if (!again || again->args != message->args || again->cwd != message->cwd) std::abort();
  return 0;
}
