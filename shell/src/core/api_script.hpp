#pragma once
#include <string>
#include <string_view>

namespace shell {

// The script API injected into every page before its own scripts: window.__QELT__.
std::string_view core_api_script();

// Per-window prelude: tells the API which window it is in and the key its IPC calls carry.
std::string window_prelude(const std::string& label, const std::string& invoke_key);

}  // namespace shell
