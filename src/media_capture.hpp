#pragma once
// The capture grant: the main page says when a call or a recording starts and ends, and the camera
// and microphone are granted to its window only in between.
#include "shell/app.hpp"

namespace media_capture {

// `begin_media_capture` {reason: "call" | "recording"} opens the calling window's grant for that
// reason; `end_media_capture` {reason} closes it. The grant stays open while any reason is open.
shell::CommandTable command_table();

}  // namespace media_capture
