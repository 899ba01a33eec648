/*
 * Writes the config as compact, ASCII-only JSON, with invalid UTF-8 replaced, into a frozen,
 * non-writable window.__QELT_CONFIG__.
 */
#include "context/web_config.hpp"

namespace context {

std::string WebConfigPlugin::init_script() const {
  return "Object.defineProperty(window,'__QELT_CONFIG__',{value:Object.freeze(" +
         config_.dump(-1, ' ', true, shell::Json::error_handler_t::replace) + ")});";
}

}  // namespace context
