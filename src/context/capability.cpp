/*
 * Builds the four capabilities that decide what each window may call. The "main" window gets two
 * of them: every shell and plug-in command in the group table, each expanded to "group:command",
 * and its own host commands, each prefixed "host:". The toast overlay and windows matching
 * "chat_*" get short fixed lists. The second member of each capability lists the window labels it
 * applies to.
 */
#include "context/capability.hpp"

#include <string_view>
#include <utility>

namespace context {
namespace {

using Group = std::pair<std::string_view, std::vector<std::string_view>>;

const std::vector<Group>& main_grants() {
  // The table is built once, on first call, and reused. Its string_views point at literals, so
  // they stay valid for the life of the program.
  static const std::vector<Group> grants{
      {"app", {"name", "version", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"window",
       {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "set_focus", "show", "start_dragging", "theme", "title",
        "unmaximize"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resource", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"open", "save"}},
      {"fs", {"exists", "read_text_file", "write_text_file"}},
      {"global-shortcut", {"register", "unregister"}},
      {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body"}},
      {"notification",
       {"is_permission_granted", "request_permission", "notify", "show", "check_permissions", "permission_state",
        "register_action_types", "register_listener", "cancel", "get_pending", "get_active", "remove_active", "batch",
        "list_channels", "create_channel", "delete_channel"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"store",
       {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
  };
  return grants;
}

// The host's own commands the main page sends: accounts and session, tray, toasts, shortcuts,
// notifications, the capture grant of calls and recordings, and the host's own call media.
constexpr std::string_view kMainHostCommands[] = {
    "get_session",        "set_session",          "clear_session",         "get_accounts",
    "set_accounts",       "add_account",          "remove_account",        "switch_account",
    "get_active_account", "mark_account_expired", "update_account_session", "update_tray_badge",
    "minimize_to_tray",   "show_themed_toast",    "hide_toast_overlay",    "set_ptt_shortcut",
    "clear_ptt_shortcut", "show_notification",    "begin_media_capture",   "end_media_capture",
    "pop_out_chat",       "call_media_status",    "call_media_join",       "call_media_leave",
    "call_media_set_muted", "call_media_set_volume", "call_media_devices",  "call_media_select_device",
};

}  // namespace

std::vector<shell::Capability> capabilities() {
  shell::Capability main{"main-capability", {"main"}, {}};
  for (const auto& [plugin, commands] : main_grants())
    for (auto command : commands) main.permissions.insert(std::string(plugin) + ":" + std::string(command));
  shell::Capability main_host{"main-host-capability", {"main"}, {}};
  // Host commands carry the "host:" prefix, e.g. "host:call_media_join". open_chat_from_toast and
  // take_unheard_toasts are not in this list, so main is not granted them.
  for (auto command : kMainHostCommands) main_host.permissions.insert("host:" + std::string(command));
  // The overlay shows network content: it gets exactly what its page calls. It hears its toasts,
  // collects those sent before it listened, hides itself and, on a click, opens the chat.
  shell::Capability overlay{"toast-overlay-capability",
                            {"toast-overlay"},
                            {"event:listen", "event:unlisten", "host:take_unheard_toasts",
                             "host:hide_toast_overlay", "host:open_chat_from_toast"}};
  // A popped-out chat reads the session the main window keeps and talks to the platform; it changes
  // no account, tray, shortcut or window (its frame is the window manager's).
  shell::Capability popout{"chat-popout-capability",
                           {"chat_*"},
                           {"host:get_session", "http:fetch", "http:fetch_cancel", "http:fetch_send",
                            "http:fetch_read_body"}};
  // Both main capabilities name the window "main", so that window holds the union of their
  // permissions.
  return {std::move(main), std::move(main_host), std::move(overlay), std::move(popout)};
}

}  // namespace context
