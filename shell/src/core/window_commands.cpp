/*
 * Answers the page's window commands. A few commands concern the desktop as a whole (monitors, the
 * cursor, window labels) and are matched by name first. Every other command is looked up in a
 * static table of per-window operations, each built by act (run for effect, answer null) or query
 * (answer what the window reports). All platform work runs on the main thread through
 * App::on_main, and the calling thread waits for its result. A command in neither set yields
 * nullopt.
 */
#include "core/window_commands.hpp"

#include <functional>
#include <map>

namespace shell {

Json to_json(const Position& p) { return {{"x", p.x}, {"y", p.y}}; }
Json to_json(const Size& s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(const Monitor& m) {
  return {{"name", m.name}, {"position", to_json(m.position)}, {"size", to_json(m.size)}, {"scaleFactor", m.scale_factor}};
}

namespace {

// A missing monitor becomes JSON null rather than a failure, so the page sees "no monitor" as an
// ordinary answer.
Json monitor_or_null(const std::optional<Monitor>& m) { return m ? to_json(*m) : Json(nullptr); }

using WindowOp = std::function<Result<Json>(App&, PlatformWindow&, const Invocation&)>;

// Wraps an action that has no result into an operation that always answers null; the App and
// Invocation arguments are ignored.
template <class F>
WindowOp act(F f) {
  return [f](App&, PlatformWindow& w, const Invocation&) -> Result<Json> {
    f(w);
    return Json(nullptr);
  };
}
// Wraps a getter; whatever it returns must convert to Json.
template <class F>
WindowOp query(F f) {
  return [f](App&, PlatformWindow& w, const Invocation&) -> Result<Json> { return Json(f(w)); };
}

// Built once, on first use, and the language makes that initialisation thread-safe. The map is
// never changed afterwards, so an iterator from find stays valid while a main-thread task uses it.
const std::map<std::string, WindowOp, std::less<>>& window_ops() {
  static const std::map<std::string, WindowOp, std::less<>> ops{
      {"show", act([](PlatformWindow& w) { w.show(); })},
      {"hide", act([](PlatformWindow& w) { w.hide(); })},
      {"minimize", act([](PlatformWindow& w) { w.minimize(); })},
      {"unminimize", act([](PlatformWindow& w) { w.unminimize(); })},
      {"maximize", act([](PlatformWindow& w) { w.maximize(); })},
      {"unmaximize", act([](PlatformWindow& w) { w.unmaximize(); })},
      {"internal_toggle_maximize",
       act([](PlatformWindow& w) { w.is_maximized() ? w.unmaximize() : w.maximize(); })},
      {"set_focus", act([](PlatformWindow& w) { w.set_focus(); })},
      {"start_dragging",
       [](App&, PlatformWindow& w, const Invocation&) -> Result<Json> {
         // A drag that cannot start is reported to the page with the backend's own message.
         if (auto ok = w.start_dragging(); !ok) return fail(ok.error());
         return Json(nullptr);
       }},
      {"close",
       [](App& app, PlatformWindow& w, const Invocation&) -> Result<Json> {
         // Same path as the window's own close control: the app's handlers decide.
         app.window_event(w.label(), WindowEventKind::close_requested);
         return Json(nullptr);
       }},
      {"is_visible", query([](PlatformWindow& w) { return w.is_visible(); })},
      {"is_focused", query([](PlatformWindow& w) { return w.is_focused(); })},
      {"is_minimized", query([](PlatformWindow& w) { return w.is_minimized(); })},
      {"is_maximized", query([](PlatformWindow& w) { return w.is_maximized(); })},
      {"is_fullscreen", query([](PlatformWindow& w) { return w.is_fullscreen(); })},
      {"is_decorated", query([](PlatformWindow& w) { return w.is_decorated(); })},
      {"is_resizable", query([](PlatformWindow& w) { return w.is_resizable(); })},
      {"is_always_on_top", query([](PlatformWindow& w) { return w.is_always_on_top(); })},
      {"is_maximizable", query([](PlatformWindow& w) { return w.is_resizable(); })},
      {"is_minimizable", query([](PlatformWindow&) { return true; })},
      {"is_closable", query([](PlatformWindow&) { return true; })},
      {"is_enabled", query([](PlatformWindow&) { return true; })},
      {"title", query([](PlatformWindow& w) { return w.title(); })},
      {"theme", query([](PlatformWindow& w) { return w.theme(); })},
      {"scale_factor", query([](PlatformWindow& w) { return w.scale_factor(); })},
      {"inner_size", query([](PlatformWindow& w) { return to_json(w.inner_size()); })},
      {"outer_size", query([](PlatformWindow& w) { return to_json(w.outer_size()); })},
      {"inner_position", query([](PlatformWindow& w) { return to_json(w.inner_position()); })},
      {"outer_position", query([](PlatformWindow& w) { return to_json(w.outer_position()); })},
      {"current_monitor", query([](PlatformWindow& w) { return monitor_or_null(w.current_monitor()); })},
      {"webview_position", query([](PlatformWindow&) { return to_json(Position{0, 0}); })},
      {"webview_size", query([](PlatformWindow& w) { return to_json(w.inner_size()); })},
      {"internal_toggle_devtools", act([](PlatformWindow&) {})},
  };
  return ops;
}

}  // namespace

std::optional<Result<Json>> window_command(App& app, const std::string& plugin, const std::string& command,
                                           const Invocation& call) {
  // Commands that concern no single window.
  if (command == "primary_monitor")
    return app.on_main([&] { return Result<Json>(monitor_or_null(app.backend().primary_monitor())); }).get();
  if (command == "available_monitors")
    return app.on_main([&] {
      Json list = Json::array();
      for (const auto& m : app.backend().monitors()) list.push_back(to_json(m));
      return Result<Json>(list);
    }).get();
  if (command == "cursor_position")
    return app.on_main([&] {
      auto p = app.backend().cursor_position();
      return Result<Json>(p ? to_json(*p) : Json(nullptr));
    }).get();
  // x and y are decoded before any main-thread work, so a bad argument fails without a round trip
  // to the main thread.
  if (command == "monitor_from_point") {
    auto x = decode_arg<double>(call, "x");
    if (!x) return fail(x.error());
    auto y = decode_arg<double>(call, "y");
    if (!y) return fail(y.error());
    return app.on_main([&] {
      // Each monitor covers [x, x + width) by [y, y + height), and the first monitor that matches
      // wins. For example, with one monitor at 0 that is 1920 wide and a second beside it, x =
      // 1920 falls to the second. A point on no monitor answers null.
      for (const auto& m : app.backend().monitors()) {
        if (*x >= m.position.x && *x < m.position.x + m.size.width && *y >= m.position.y &&
            *y < m.position.y + m.size.height)
          return Result<Json>(to_json(m));
      }
      return Result<Json>(Json(nullptr));
    }).get();
  }
  // Both command names answer the same list of window labels.
  if (command == "get_all_windows" || command == "get_all_webviews")
    return app.on_main([&] { return Result<Json>(Json(app.window_labels())); }).get();

  auto op = window_ops().find(command);
  // Returning nullopt leaves the command to other handlers.
  if (op == window_ops().end()) return std::nullopt;
  (void)plugin;
  auto label = decode_arg<std::optional<std::string>>(call, "label");
  if (!label) return fail(label.error());
  // With no label, the command acts on the window that sent it. For example, "hide" with label
  // "settings" sent from "main" hides "settings".
  std::string target = label->value_or(call.window);
  // The lambda captures by reference; .get() blocks until the main thread has run it, so target,
  // op and call outlive it.
  return app.on_main([&]() -> Result<Json> {
    auto* window = app.window(target);
    // The window is looked up inside the main-thread task that uses the pointer; an unknown label
    // fails with its name.
    if (!window) return fail("window not found: " + target);
    return op->second(app, *window, call);
  }).get();
}

}  // namespace shell
