#pragma once
#include <vector>

#include "shell/context.hpp"

namespace context {

// "main" may use the listed shell and plug-in commands; "toast-overlay" only hears events, collects
// its unheard toasts and may open a toast's chat. Host commands are open to every window unless listed here as "host:<name>";
// a listed one is kept to the windows that list it.
std::vector<shell::Capability> capabilities();

}  // namespace context
