/*
 * Host commands that open and close the camera and microphone grant of the calling window. Both
 * commands decode and check the same "reason" argument through reason_of, then pass the calling
 * window and the reason to the App, which keeps the per-reason bookkeeping.
 */
#include "media_capture.hpp"

#include <string_view>

namespace media_capture {
namespace {

// Only the two exact lower-case spellings pass. "Call", any other text or a missing argument fails
// with an argument error that names "reason".
shell::Result<std::string> reason_of(const shell::Invocation& call) {
  auto reason = shell::decode_arg<std::string>(call, "reason");
  if (!reason) return shell::fail(reason.error());
  if (*reason != "call" && *reason != "recording")
    return shell::fail(shell::argument_error(call.command, "reason", "expected \"call\" or \"recording\""));
  return reason;
}

}  // namespace

shell::CommandTable command_table() {
  return {
      {"begin_media_capture",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto reason = reason_of(call);
         if (!reason) return shell::fail(reason.error());
         // The page gets null back. Opening a reason that is already open is left to
         // App::open_capture.
         app.open_capture(call.window, *reason);
         return nullptr;
       }},
      {"end_media_capture",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto reason = reason_of(call);
         if (!reason) return shell::fail(reason.error());
         app.close_capture(call.window, *reason);
         return nullptr;
       }},
  };
}

}  // namespace media_capture
