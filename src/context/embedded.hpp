#pragma once
// What the build step packs into the executable (defined in generated code, not in qelt_host).
#include <memory>

#include "shell/assets.hpp"
#include "shell/image.hpp"

namespace context {

std::shared_ptr<const shell::AssetTable> embedded_assets();
// The 32 × 32 RGBA pixels of icons/32x32.png (4 096 bytes).
shell::Image default_window_icon();

}  // namespace context
