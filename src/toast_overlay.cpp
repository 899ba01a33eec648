#include "toast_overlay.hpp"

#include <cmath>
#include <utility>

namespace toast_overlay {
namespace {

// Null when the state is not managed (a bare app in tests): nothing reads it then.
OverlayState* overlay_state(shell::App& app) {
  try {
    return &app.state<OverlayState>();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

void set_shown(shell::App& app, bool shown) {
  if (auto* state = overlay_state(app)) {
    std::lock_guard lock(state->mutex);
    state->shown = shown;
  }
}

// Shows the existing overlay and hands it the toast. Main thread.
shell::Status show_and_emit(shell::App& app, shell::PlatformWindow& window, const ToastData& toast) {
  // Placed anew on every show: the screens may have changed since the last toast. Without a primary
  // monitor the overlay stays where it was.
  if (auto monitor = app.backend().primary_monitor()) window.set_position(overlay_position(*monitor));
  window.show();
  // Straight away, without waiting for the page: a page still loading collects it once it listens.
  app.emit("new-toast", to_json(toast));
  if (auto* state = overlay_state(app)) {
    std::lock_guard lock(state->mutex);
    if (!state->page_listening) state->unheard.push_back(toast);
  }
  return {};
}

}  // namespace

shell::OrderedJson to_json(const ToastData& toast) {
  shell::OrderedJson j = shell::OrderedJson::object();
  j["id"] = toast.id;
  j["sender_name"] = toast.sender_name;
  j["sender_avatar"] =
      toast.sender_avatar ? shell::OrderedJson(*toast.sender_avatar) : shell::OrderedJson(nullptr);
  j["content"] = toast.content;
  j["chat_id"] = toast.chat_id;
  return j;
}

shell::Position overlay_position(const shell::Monitor& monitor) {
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  return {static_cast<int>(std::trunc(monitor.size.width / scale)) - 380,
          static_cast<int>(std::trunc(monitor.size.height / scale)) - 220};
}

shell::WindowConfig overlay_window_config(const shell::Monitor& monitor) {
  shell::WindowConfig config;
  config.label = kLabel;
  config.url = "toast-overlay.html";
  config.title = "QELT Notifications";
  config.size = {360, 200};
  config.position = overlay_position(monitor);
  config.resizable = false;
  config.maximizable = false;
  config.decorations = false;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.visible = false;
  config.focus = false;
  config.accept_focus = false;
  config.focus_on_map = false;
  config.type = shell::WindowType::notification;
  config.transparent = true;  // the page draws the cards
  config.shadow = false;
  config.related_to = "main";
  return config;
}

shell::Status show_toast(shell::App& app, const ToastData& toast) {
  // Look-up, build and show are separate steps on the main thread: two first toasts arriving together
  // may both try to build, and the later build then fails because the label is taken.
  auto existing = app.on_main([&]() -> std::optional<shell::Status> {
                       auto* window = app.window(kLabel);
                       if (!window) return std::nullopt;
                       return show_and_emit(app, *window, toast);
                     })
                      .get();
  if (existing) {
    if (!*existing) return *existing;
    set_shown(app, true);
    return {};
  }
  auto built = app.on_main([&]() -> shell::Status {
                    auto monitor = app.backend().primary_monitor();
                    if (!monitor) return shell::fail("No primary monitor");
                    auto window = app.create_window(overlay_window_config(*monitor));
                    if (!window) return shell::fail(window.error());
                    return {};
                  })
                   .get();
  if (!built) return built;
  auto shown = app.on_main([&]() -> shell::Status {
                    auto* window = app.window(kLabel);
                    if (!window) return {};
                    return show_and_emit(app, *window, toast);
                  })
                   .get();
  if (shown) set_shown(app, true);
  return shown;
}

shell::Status hide_overlay(shell::App& app) {
  bool existed = app.on_main([&] {
                      auto* window = app.window(kLabel);
                      if (window) window->hide();
                      return window != nullptr;
                    })
                     .get();
  if (existed) set_shown(app, false);
  return {};
}

std::vector<ToastData> take_unheard(shell::App& app) {
  auto& state = app.state<OverlayState>();
  std::lock_guard lock(state.mutex);
  state.page_listening = true;
  return std::exchange(state.unheard, {});
}

shell::CommandTable command_table() {
  return {
      {"take_unheard_toasts",
       [](shell::App& app, const shell::Invocation&) -> shell::Result<shell::Json> {
         shell::Json list = shell::Json::array();
         for (const auto& toast : take_unheard(app))
           list.push_back(shell::Json::parse(to_json(toast).dump()));
         return list;
       }},
      {"show_themed_toast",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto id = shell::decode_arg<std::string>(call, "id");
         if (!id) return shell::fail(id.error());
         auto sender_name = shell::decode_arg<std::string>(call, "senderName");
         if (!sender_name) return shell::fail(sender_name.error());
         auto sender_avatar = shell::decode_arg<std::optional<std::string>>(call, "senderAvatar");
         if (!sender_avatar) return shell::fail(sender_avatar.error());
         auto content = shell::decode_arg<std::string>(call, "content");
         if (!content) return shell::fail(content.error());
         auto chat_id = shell::decode_arg<std::string>(call, "chatId");
         if (!chat_id) return shell::fail(chat_id.error());
         ToastData toast{*id, *sender_name, *sender_avatar, *content, *chat_id};
         if (auto ok = show_toast(app, toast); !ok) return shell::fail(ok.error());
         return nullptr;
       }},
      {"hide_toast_overlay",
       [](shell::App& app, const shell::Invocation&) -> shell::Result<shell::Json> {
         if (auto ok = hide_overlay(app); !ok) return shell::fail(ok.error());
         return nullptr;
       }},
  };
}

}  // namespace toast_overlay
