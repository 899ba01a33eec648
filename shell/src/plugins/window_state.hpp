#pragma once
// Keeps each window's size, position, maximized, visible, decorations and full-screen state between
// runs, in one JSON file in the data folder.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shell/app.hpp"

namespace shell::plugins {

class WindowStatePlugin final : public Plugin {
 public:
  static constexpr const char* kFilename = ".window-state.json";

  // Windows in `placed_by_app` are neither restored nor saved: the app places them itself each time.
  // An entry ending in "*" names every label that starts with the rest ("chat_*").
  explicit WindowStatePlugin(std::set<std::string> placed_by_app = {}) : placed_by_app_(std::move(placed_by_app)) {}

  std::string name() const override { return "window-state"; }
  void register_commands(CommandTable& table) override;
  Status setup(App& app) override;
  void on_window_created(App& app, PlatformWindow& window) override;
  void on_window_event(App& app, const std::string& label, WindowEventKind kind) override;
  void on_exit(App& app) override;

  // Main thread: records every window's current state and writes the file.
  Status save(App& app);
  // Main thread: applies the saved state of `label` to its window, if there is one.
  void restore(App& app, PlatformWindow& window);

  static Json to_json(const WindowGeometry& g);
  static std::optional<WindowGeometry> from_json(const Json& j);

 private:
  bool placed_by_app(const std::string& label) const;
  std::set<std::string> placed_by_app_;
  std::mutex mutex_;
  std::map<std::string, WindowGeometry> saved_;
};

}  // namespace shell::plugins
