#pragma once
#include <vector>

#include "shell/context.hpp"

namespace context {

// "main" may use the listed shell and plug-in commands; "toast-overlay" only hears events.
// Host commands are open to every window and are not listed here.
std::vector<shell::Capability> capabilities();

}  // namespace context
