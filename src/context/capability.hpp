#pragma once
#include <vector>

#include "shell/context.hpp"

namespace context {

// "main" may use the listed shell and plug-in commands and the host commands of its page; "toast-overlay"
// only hears events, collects its unheard toasts, hides itself and may open a toast's chat. A window
// reaches nothing it is not granted here.
std::vector<shell::Capability> capabilities();

}  // namespace context
