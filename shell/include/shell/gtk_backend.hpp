#pragma once
// The desktop backend: GTK 3 windows showing WebKitGTK 4.1 web views, one shared web process.
#include <memory>

#include "shell/backend.hpp"

namespace shell {

// Pages load from app://localhost/ (served by RequestHandler::serve_asset); pages reach the host by
// POSTing to ipc://localhost/<command>?k=<invoke key>. Monitor geometry and the cursor position are
// physical pixels; window positions and sizes are logical.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace shell
