/*
 * Global shortcuts: the window toggle and push-to-talk. grab and ungrab go through
 * GlobalShortcutPlugin when it is installed and straight to the backend otherwise. The
 * push-to-talk accelerator is kept in PttState under its mutex, and every grab or ungrab runs on
 * the main thread, either directly or through App::on_main.
 */
#include "shortcuts.hpp"

#include <spdlog/spdlog.h>

#include "plugins/global_shortcut.hpp"

namespace shortcuts {
namespace {

using shell::plugins::GlobalShortcutPlugin;

// Through the plug-in when it is installed, so it can release the shortcuts at exit. Main thread.
shell::Status grab(shell::App& app, const std::string& accelerator, shell::ShortcutHandler handler) {
  if (auto* plugin = app.plugin<GlobalShortcutPlugin>())
    return plugin->register_shortcut(app, accelerator, handler);
  return app.backend().register_shortcut(accelerator, std::move(handler));
}

shell::Status ungrab(shell::App& app, const std::string& accelerator) {
  if (auto* plugin = app.plugin<GlobalShortcutPlugin>()) return plugin->unregister_shortcut(app, accelerator);
  return app.backend().unregister_shortcut(accelerator);
}

// A std::logic_error from App::state is taken to mean the App holds no PttState. Callers then
// treat push-to-talk as absent.
PttState* ptt_state(shell::App& app) {
  try {
    return &app.state<PttState>();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

}  // namespace

shell::Status register_shortcuts(shell::App& app) {
  (void)ungrab(app, kToggleAccelerator);  // nothing is registered on a normal start
  // Only presses act. Releases return at once, so a press and its release toggle the window once.
  auto ok = grab(app, kToggleAccelerator, [&app](shell::ShortcutState state) {
    if (state != shell::ShortcutState::pressed) return;
    auto* main = app.window("main");
    if (!main) return;
    if (main->is_visible()) {
      main->hide();
    } else {
      main->show();
      main->set_focus();
    }
  });
  // A refused grab returns its error and logs nothing.
  if (!ok) return ok;
  spdlog::info("Registered global shortcut: Ctrl+Shift+L");
  return {};
}

void clear_ptt_shortcut(shell::App& app) {
  auto* state = ptt_state(app);
  if (!state) return;
  std::optional<std::string> old;
  {
    std::lock_guard lock(state->mutex);
    // The old value is taken out and the slot emptied under the lock. The ungrab runs after the
    // lock is released, so the mutex is never held while waiting on the main thread.
    old.swap(state->shortcut);
  }
  // Blocks until the main thread has released the shortcut. The ungrab's status is discarded,
  // which is why this function never fails.
  if (old) app.on_main([&] { (void)ungrab(app, *old); }).get();
}

shell::Status set_ptt_shortcut(shell::App& app, const std::string& accelerator) {
  auto parsed = shell::plugins::parse_accelerator(accelerator);
  if (!parsed) return shell::fail("invalid PTT accelerator '" + accelerator + "': " + parsed.error());
  // Clearing first means that a refused grab below leaves no push-to-talk shortcut at all.
  clear_ptt_shortcut(app);
  // Register the canonical spelling: "control+shift+KeyL" must meet the toggle's "Control+Shift+L".
  const std::string canonical = parsed->text();
  auto registered =
      app.on_main([&]() -> shell::Status {
           // Whether "main" exists is read once, at registration; the handler never looks again.
           const bool has_main = app.window("main") != nullptr;
           return grab(app, canonical, [&app, has_main](shell::ShortcutState state) {
             if (!has_main) return;
             // Any state other than pressed is sent as "ptt-up".
             app.emit_to("main", state == shell::ShortcutState::pressed ? "ptt-down" : "ptt-up", nullptr);
           });
         })
          .get();
  if (!registered) return registered;
  // The accelerator is recorded only after a successful grab and in canonical form, so a later
  // clear releases the exact spelling that was registered.
  if (auto* state = ptt_state(app)) {
    std::lock_guard lock(state->mutex);
    state->shortcut = canonical;
  }
  spdlog::info("Registered global PTT shortcut: {}", accelerator);
  return {};
}

shell::CommandTable command_table() {
  return {
      {"set_ptt_shortcut",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto accelerator = shell::decode_arg<std::string>(call, "accelerator");
         if (!accelerator) return shell::fail(accelerator.error());
         if (auto ok = set_ptt_shortcut(app, *accelerator); !ok) return shell::fail(ok.error());
         return nullptr;
       }},
      {"clear_ptt_shortcut",
       [](shell::App& app, const shell::Invocation&) -> shell::Result<shell::Json> {
         clear_ptt_shortcut(app);
         return nullptr;
       }},
  };
}

}  // namespace shortcuts
