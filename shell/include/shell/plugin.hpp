#pragma once
#include <string>

#include "shell/backend.hpp"
#include "shell/commands.hpp"

namespace shell {

class App;

// A plug-in contributes commands (called as "plugin:<name>|<command>" and granted as "<name>:<command>"),
// a script injected into every page, and hooks into the app's life.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void register_commands(CommandTable& table) { (void)table; }
  virtual std::string init_script() const { return {}; }
  // Main thread, before any window exists. A failure stops the app from starting.
  virtual Status setup(App& app) { (void)app; return {}; }
  virtual void on_window_created(App& app, PlatformWindow& window) { (void)app; (void)window; }
  virtual void on_window_event(App& app, const std::string& label, WindowEventKind kind) {
    (void)app; (void)label; (void)kind;
  }
  // Main thread, once, when the event loop has ended.
  virtual void on_exit(App& app) { (void)app; }
};

}  // namespace shell
