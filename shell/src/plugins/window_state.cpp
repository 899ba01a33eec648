/*
 * Keeps each window's geometry and state between runs in one JSON file in the data folder, keyed
 * by window label. `setup` reads the file once into `saved_`. `restore` applies an entry when a
 * window is created or on request. `save` refreshes `saved_` from the open windows and rewrites
 * the whole file on each close request and at exit. Labels matched by `placed_by_app_` are skipped
 * both ways, and every path through `saved_` takes `mutex_`.
 */
#include "plugins/window_state.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/atomic_file.hpp"

namespace shell::plugins {

Json WindowStatePlugin::to_json(const WindowGeometry& g) {
  return {{"x", g.position.x},    {"y", g.position.y},         {"width", g.size.width},
          {"height", g.size.height}, {"maximized", g.maximized}, {"visible", g.visible},
          {"decorated", g.decorated}, {"fullscreen", g.fullscreen}};
}

// Answers nothing unless x, y, width and height are all integers within ±100000 and both sizes are
// positive, so {"x":0,"y":0,"width":800,"height":0} is dropped. A missing or non-boolean flag
// falls back to maximized false, visible true, decorated true and fullscreen false.
std::optional<WindowGeometry> WindowStatePlugin::from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<int> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<int64_t>();
    if (v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
  };
  auto flag = [&](const char* key, bool fallback) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  auto x = integer("x"), y = integer("y"), w = integer("width"), h = integer("height");
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return WindowGeometry{{*x, *y}, {*w, *h}, flag("maximized", false), flag("visible", true),
                        flag("decorated", true), flag("fullscreen", false)};
}

Status WindowStatePlugin::setup(App& app) {
  auto text = read_file(app.data_dir() / kFilename);
  if (!text) {
    spdlog::warn("window state not restored: {}", text.error());
    return {};
  }
  // An empty answer leaves `saved_` empty, so every window opens at its defaults.
  if (!*text) return {};
  // With exceptions off, bad input comes back marked as discarded instead of throwing.
  auto json = Json::parse(**text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    // A damaged file only costs the remembered geometry; it is rewritten on the next save.
    spdlog::warn("window state file is not valid JSON; starting from the defaults");
    return {};
  }
  std::lock_guard lock(mutex_);
  // Each entry that fails from_json, or names a window the app places itself, is dropped on its
  // own; the others still load.
  for (const auto& [label, value] : json.items())
    if (auto g = from_json(value); g && !placed_by_app(label)) saved_[label] = *g;
  return {};
}

// An entry "chat_*" matches "chat_1" and "chat_" itself; a lone "*" matches every label, since its
// prefix is empty.
bool WindowStatePlugin::placed_by_app(const std::string& label) const {
  return std::ranges::any_of(placed_by_app_, [&](const std::string& entry) {
    return entry.ends_with('*') ? label.starts_with(std::string_view(entry).substr(0, entry.size() - 1))
                                : label == entry;
  });
}

void WindowStatePlugin::restore(App& app, PlatformWindow& window) {
  (void)app;
  // The geometry is copied out under the lock, so the window calls below run without holding it.
  std::optional<WindowGeometry> g;
  {
    std::lock_guard lock(mutex_);
    if (auto it = saved_.find(window.label()); it != saved_.end() && !placed_by_app(window.label()))
      g = it->second;
  }
  if (!g) return;
  // Normal size and position go in first, with maximize or full screen applied on top, the same
  // layering that save keeps.
  window.set_decorations(g->decorated);
  window.set_size(g->size);
  window.set_position(g->position);
  if (g->maximized) window.maximize();
  if (g->fullscreen) window.set_fullscreen(true);
  // Visibility is only ever restored upwards: a window that was hidden in the tray when the app
  // quit still opens, since a start with nothing on screen looks like a failed start.
  if (g->visible && !window.is_visible()) window.show();
}

void WindowStatePlugin::on_window_created(App& app, PlatformWindow& window) { restore(app, window); }

Status WindowStatePlugin::save(App& app) {
  Json file = Json::object();
  std::lock_guard lock(mutex_);
  // Only open windows are refreshed; entries for labels not open now stay in `saved_` and are
  // written out again.
  for (const auto& label : app.window_labels()) {
    auto* w = app.window(label);
    if (!w || placed_by_app(label)) continue;
    WindowGeometry g{w->outer_position(), w->inner_size(), w->is_maximized(), w->is_visible(), w->is_decorated(),
                     w->is_fullscreen()};
    // A minimized window also keeps its earlier normal geometry; with no earlier entry, the
    // current values are stored as they are.
    if (g.maximized || g.fullscreen || w->is_minimized()) {
      // Keep the normal geometry underneath a maximized or full-screen window.
      if (auto it = saved_.find(label); it != saved_.end()) {
        g.position = it->second.position;
        g.size = it->second.size;
      }
    }
    saved_[label] = g;
  }
  for (const auto& [label, g] : saved_) file[label] = to_json(g);
  // The whole file is rebuilt from `saved_` with the lock still held, so two saves never
  // interleave their writes.
  return write_file_atomic(app.data_dir() / kFilename, file.dump(2) + "\n");
}

void WindowStatePlugin::on_window_event(App& app, const std::string& label, WindowEventKind kind) {
  (void)label;
  // Any window's close request saves every window, not only the one closing.
  if (kind != WindowEventKind::close_requested) return;
  if (auto ok = save(app); !ok) spdlog::warn("could not save window state: {}", ok.error());
}

void WindowStatePlugin::on_exit(App& app) {
  if (auto ok = save(app); !ok) spdlog::warn("could not save window state: {}", ok.error());
}

void WindowStatePlugin::register_commands(CommandTable& table) {
  table["filename"] = [](App&, const Invocation&) -> Result<Json> { return Json(kFilename); };
  table["save_window_state"] = [this](App& app, const Invocation&) -> Result<Json> {
    // save works on windows, so it runs on the main thread while the command's worker waits for
    // its result.
    auto ok = app.on_main([&] { return save(app); }).get();
    if (!ok) return fail(ok.error());
    return Json(nullptr);
  };
  table["restore_state"] = [this](App& app, const Invocation& call) -> Result<Json> {
    auto label = decode_arg<std::string>(call, "label");
    if (!label) return fail(label.error());
    // Looking up and restoring the window happen on the main thread, and the worker waits for the
    // answer.
    return app.on_main([&]() -> Result<Json> {
      auto* w = app.window(*label);
      if (!w) return fail("window not found: " + *label);
      restore(app, *w);
      return Json(nullptr);
    }).get();
  };
}

}  // namespace shell::plugins
