/*
 * Tests the host library end to end against the mock backend: command-line and data-folder
 * parsing, settings read from the environment and the content policy rendered from them, the
 * per-window capability tables, and the host commands for pop-out chats, media capture, tray,
 * shortcuts, window state and the toast overlay. Most tests build a real app through lib::build
 * inside a Host fixture. The fixture owns a fresh temporary data folder, the app and a MockRunner
 * that drives it, and tears them down in that order. Tests that touch environment variables set
 * them, read Settings::from_environment, then unset them so later cases start clean. Work that
 * belongs on the main thread goes through mock->sync.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/capability.hpp"
#include "context/content_policy.hpp"
#include "context/generate_context.hpp"
#include "context/plugin_config.hpp"
#include "lib.hpp"
#include "plugins/window_state.hpp"
#include "popout.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A 32 by 32 image with four bytes per pixel, 4096 bytes all 0xff, handed to generate_context as
// the context's icon.
shell::Image icon() { return {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)}; }

// Options with only data_dir set, so every file the host saves lands in the test's own folder.
lib::Options options_for(const std::filesystem::path& dir) {
  lib::Options options;
  options.data_dir = dir;
  return options;
}

// mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern has to be a
// writable array rather than a string literal.
std::filesystem::path temp_dir() {
  char pattern[] = "/tmp/qelt-lib-XXXXXX";
  return mkdtemp(pattern);
}

// Fixture owning one built app; the constructor starts it and the destructor stops it and deletes
// its folder.
struct Host {
  // Built before the constructor body calls start, since members are initialized in declaration
  // order and start passes dir to lib::build.
  std::filesystem::path dir = temp_dir();
  // Points into the backend that the app owns, so it is only valid while app lives.
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  // prepare runs on the mock before the app is built, so a test can break the tray or take a
  // shortcut ahead of start-up.
  explicit Host(const std::function<void(shell::MockBackend&)>& prepare = {}) { start(prepare); }
  ~Host() {
    // The runner drives the app, so it goes first; the folder is removed last, after the app has
    // had its chance to write state into it.
    runner.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void start(const std::function<void(shell::MockBackend&)>& prepare = {}) {
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    if (prepare) prepare(*mock);
    // The context comes from a callback, so each build, restart included, generates a fresh one
    // from default settings.
    app = lib::build(options_for(dir), std::move(backend),
                     [] { return context::generate_context(context::Settings{}, nullptr, icon()); });
    runner = std::make_unique<shell::MockRunner>(*app);
  }
  // Same teardown order as the destructor but dir is kept, so whatever the old app saved there is
  // read by the new one; prepare is not run again.
  void restart() {
    runner.reset();
    app.reset();
    start();
  }
  // Runs a command synchronously as the main window, so it is checked against main's grants.
  shell::Result<shell::Json> invoke(std::string command, shell::Json args = shell::Json::object()) {
    return app->invoke_sync({std::move(command), "main", std::move(args)});
  }
};

// Each case gives whether the app runs, the exit code and a piece of the message; an empty piece
// matches any message, since every string contains the empty string.
TEST(CommandLine, ParsesOptionsAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> args;
    bool runs;
    int exit_code;
    std::string message_part;
  };
  for (const auto& c : std::vector<Case>{
           {{}, true, 0, ""},
           {{"--automation", "--data-dir", "/tmp/x"}, true, 0, ""},
           {{"--data-dir=/tmp/x"}, true, 0, ""},
           {{"qelt://open/messages/42"}, true, 0, ""},
           {{"--version"}, false, 0, "qelt-desktop 0.1.0"},
           {{"--help"}, false, 0, "--data-dir DIR"},
           {{"--data-dir"}, false, 2, "--data-dir needs a folder"},
           {{"--data-dir="}, false, 2, "--data-dir needs a folder"},
           {{"--frobnicate"}, false, 2, "unknown option '--frobnicate'"},
       }) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    auto parsed = lib::parse_command_line(c.args);
    EXPECT_EQ(parsed.run.has_value(), c.runs);
    EXPECT_EQ(parsed.exit_code, c.exit_code);
    EXPECT_THAT(parsed.message, HasSubstr(c.message_part));
  }
  // The table only checks that run is set, so the parsed values are checked here for one case.
  auto parsed = lib::parse_command_line({"--automation", "--data-dir", "/tmp/x"});
  EXPECT_TRUE(parsed.run->automation);
  EXPECT_EQ(parsed.run->data_dir, std::filesystem::path("/tmp/x"));
}

TEST(DataDir, FollowsTheUsersFoldersAndNeverFallsBackToASharedOne) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* account;
    const char* want;  // nullptr: refused
  };
  // The folder is taken from an absolute XDG data folder, then HOME, then the account's home;
  // relative or empty values are passed over. In the third case relative/data gives way to
  // /home/u/.local/share/org.qelt.desktop. When nothing absolute is left the call is refused with
  // an error naming --data-dir.
  for (auto c : std::vector<Case>{
           {"/x/data", "/home/u", "/home/a", "/x/data/org.qelt.desktop"},
           {nullptr, "/home/u", "/home/a", "/home/u/.local/share/org.qelt.desktop"},
           {"relative/data", "/home/u", nullptr, "/home/u/.local/share/org.qelt.desktop"},
           {nullptr, nullptr, "/home/a", "/home/a/.local/share/org.qelt.desktop"},
           {"", "", "/home/a", "/home/a/.local/share/org.qelt.desktop"},
           {nullptr, nullptr, nullptr, nullptr},
           {"", "", "", nullptr},
           {"data", "home", nullptr, nullptr},
       }) {
    // A missing value prints as - so a failing case can be told apart from one holding an empty
    // string.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "-") + " " + (c.home ? c.home : "-") + " " + (c.account ? c.account : "-"));
    auto dir = lib::data_dir_from(c.xdg, c.home, c.account);
    if (c.want) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(*dir, std::filesystem::path(c.want));
    } else {
      ASSERT_FALSE(dir);
      EXPECT_THAT(dir.error(), HasSubstr("--data-dir"));
    }
  }
  // Without HOME the account's own home folder is used, never the temporary folder.
  const char* home = std::getenv("HOME");
  // The HOME value is copied before unsetenv, since the pointer getenv returned may not stay valid
  // once the environment changes, and it is restored right after the call.
  std::string saved = home ? home : "";
  unsetenv("HOME");
  auto dir = lib::default_data_dir();
  if (home) setenv("HOME", saved.c_str(), 1);
  // Checked only when a folder is found; a refusal is also accepted.
  if (dir) {
    EXPECT_FALSE(dir->string().starts_with(std::filesystem::temp_directory_path().string())) << *dir;
  }
}

// Default settings give the whole policy in a fixed order of directives and sources, so a change
// to either fails this full comparison.
TEST(ContentPolicy, OrdersDirectivesAndSourcesFromTheSettings) {
  EXPECT_EQ(shell::render_policy(context::content_policy(context::Settings{})),
            "default-src 'self' ipc: app:; "
            "img-src 'self' https://api.qelt.gg https://*.qelt.gg https://imagedelivery.net https://*.mux.com "
            "https://static.klipy.com data: blob:; "
            "connect-src 'self' ipc: app: https://api.qelt.gg wss://api.qelt.gg https://dl.qelt.gg https://*.mux.com "
            "https://*.litix.io https://fonts.googleapis.com https://fonts.gstatic.com https://media.qelt.gg "
            "wss://rtc.qelt.gg https://rtc.qelt.gg; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "media-src 'self' https://*.mux.com https://stream.mux.com https://media.qelt.gg blob:; "
            "font-src 'self' data: https://fonts.gstatic.com; "
            "base-uri 'none'; form-action 'none'; object-src 'none'");
  // A plain http platform address adds its ws form beside it in connect-src, right after the fixed
  // sources.
  context::Settings dev;
  dev.platform_url = "http://127.0.0.1:8787";
  auto policy = shell::render_policy(context::content_policy(dev));
  EXPECT_THAT(policy, HasSubstr("connect-src 'self' ipc: app: http://127.0.0.1:8787 ws://127.0.0.1:8787 "));
  // A development media server speaks plain ws to the call view.
  dev.media_server_url = "http://127.0.0.1:7880";
  // The media server's ws form comes before its http form, and the directive ends right after
  // them.
  EXPECT_THAT(shell::render_policy(context::content_policy(dev)), HasSubstr(" ws://127.0.0.1:7880 http://127.0.0.1:7880;"));
}

// Each variable is set, read through from_environment and unset again, because from_environment
// reads every variable at once and a value left behind would fail later cases for the wrong
// reason.
TEST(Settings, RefusesValuesThatWouldReshapeThePolicy) {
  struct Case {
    const char* value;
    bool ok;
  };
  // Only a scheme and host, with an optional trailing slash, pass: a path, a missing or ftp
  // scheme, a space or a semicolon each refuse the settings, and the error names the variable.
  for (auto [value, ok] : std::vector<Case>{{"http://127.0.0.1:8787", true},
                                            {"https://api.example.org/", true},
                                            {"https://a.example; script-src *", false},
                                            {"https://a.example b.example", false},
                                            {"ftp://a.example", false},
                                            {"api.example.org", false},
                                            {"https://a.example/path", false}}) {
    SCOPED_TRACE(value);
    setenv("QELT_PLATFORM_URL", value, 1);
    auto settings = context::Settings::from_environment();
    EXPECT_EQ(settings.has_value(), ok);
    if (!ok) {
      EXPECT_THAT(settings.error(), HasSubstr("QELT_PLATFORM_URL"));
    }
  }
  unsetenv("QELT_PLATFORM_URL");

  // Clip hosts are exact names: a wildcard or a second source smuggled into the list is refused.
  for (auto [value, ok] : std::vector<Case>{{"pub-1.r2.dev,clips.example.org", true},
                                            {"*.r2.dev", false},
                                            {"a.example b.example", false},
                                            {"a.example;script-src", false},
                                            {"a.example,,b.example", false}}) {
    SCOPED_TRACE(value);
    setenv("QELT_MEDIA_HOSTS", value, 1);
    auto settings = context::Settings::from_environment();
    EXPECT_EQ(settings.has_value(), ok);
    // For the accepted list each name becomes an https source, in the order given, just before
    // blob:.
    if (ok) {
      EXPECT_THAT(shell::render_policy(context::content_policy(*settings)),
                  HasSubstr("https://pub-1.r2.dev https://clips.example.org blob:"));
    }
  }
  unsetenv("QELT_MEDIA_HOSTS");

  // The image host is a base address: a path is fine, but only its origin enters the policy.
  setenv("QELT_IMAGE_URL", "http://127.0.0.1:8787/img", 1);
  auto with_path = context::Settings::from_environment();
  ASSERT_TRUE(with_path);
  EXPECT_EQ(with_path->image_url, "http://127.0.0.1:8787/img");
  // The spaces around the origin in the match prove /img is left out of the source.
  EXPECT_THAT(shell::render_policy(context::content_policy(*with_path)), HasSubstr(" http://127.0.0.1:8787 "));
  setenv("QELT_IMAGE_URL", "http://127.0.0.1:8787/img; script-src *", 1);
  EXPECT_FALSE(context::Settings::from_environment());
  unsetenv("QELT_IMAGE_URL");

  // The terms page is handed to the page as an address: only a plain one is taken.
  setenv("QELT_TERMS_URL", "http://127.0.0.1:8787/terms", 1);
  auto terms = context::Settings::from_environment();
  ASSERT_TRUE(terms);
  // An accepted terms address reaches the page unchanged through the web-ui entry of the plug-in
  // config.
  EXPECT_EQ(context::plugin_config(*terms)["web-ui"]["termsUrl"], "http://127.0.0.1:8787/terms");
  // A javascript: address is refused even though it holds no space or semicolon.
  setenv("QELT_TERMS_URL", "javascript:alert(1)", 1);
  EXPECT_FALSE(context::Settings::from_environment());
  unsetenv("QELT_TERMS_URL");
}

TEST(Settings, AdmitTheGifServiceOnlyWithAKey) {
  // No key: no GIF service in the policy beyond the static host every build shows pictures from.
  auto plain = shell::render_policy(context::content_policy(context::Settings{}));
  EXPECT_THAT(plain, Not(HasSubstr("api.klipy.com")));

  setenv("QELT_KLIPY_URL", "http://127.0.0.1:9999/klipy", 1);
  setenv("QELT_KLIPY_API_KEY", "dev-key_1", 1);
  // true lets the environment set the GIF service; the two matches show its origin, without the
  // /klipy path, added both after the static host among image sources and at the end of
  // connect-src.
  auto dev = context::Settings::from_environment(true);
  ASSERT_TRUE(dev);
  auto policy = shell::render_policy(context::content_policy(*dev));
  EXPECT_THAT(policy, HasSubstr("https://static.klipy.com http://127.0.0.1:9999 data:"));
  EXPECT_THAT(policy, HasSubstr("https://rtc.qelt.gg http://127.0.0.1:9999 https://static.klipy.com;"));
  EXPECT_EQ(context::plugin_config(*dev)["web-ui"]["klipyApiKey"], "dev-key_1");
  EXPECT_EQ(context::plugin_config(*dev)["web-ui"]["klipyUrl"], "http://127.0.0.1:9999/klipy");

  // A release build takes both from its build settings only.
  auto release = context::Settings::from_environment(false);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->klipy_url, context::Settings{}.klipy_url);
  EXPECT_EQ(release->klipy_api_key, context::Settings{}.klipy_api_key);

  // Each bad key holds a slash, a semicolon with a space, a percent sign or a non-ASCII letter;
  // the error must name the variable but never echo the key itself.
  for (auto bad : {"a/b", "key; script-src *", "k%2F", "\u00e9"}) {
    SCOPED_TRACE(bad);
    setenv("QELT_KLIPY_API_KEY", bad, 1);
    auto refused = context::Settings::from_environment(true);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), AllOf(HasSubstr("QELT_KLIPY_API_KEY"), Not(HasSubstr(bad))));
  }
  // A valid key is set first, so the refusal that follows can only come from the address.
  setenv("QELT_KLIPY_API_KEY", "k", 1);
  setenv("QELT_KLIPY_URL", "https://gif.example; script-src *", 1);
  EXPECT_FALSE(context::Settings::from_environment(true));
  unsetenv("QELT_KLIPY_URL");
  unsetenv("QELT_KLIPY_API_KEY");
}

TEST(Capabilities, GrantMainItsListAndTheOverlayOnlyEvents) {
  auto caps = context::capabilities();
  shell::Context c;
  c.capabilities = caps;
  // Counts permissions outside the host: prefix in capabilities whose window list is exactly main.
  size_t main_grants = 0;
  for (const auto& cap : caps)
    if (cap.windows == std::vector<std::string>{"main"})
      main_grants += std::ranges::count_if(cap.permissions, [](const std::string& p) { return !p.starts_with("host:"); });
  EXPECT_EQ(main_grants, 148u);  // the shell and plug-in commands; the host's own are listed beside them
  for (auto permission : {"window:start_dragging", "store:get", "http:fetch", "updater:download_and_install"})
    EXPECT_TRUE(c.allows("main", permission)) << permission;
  // The overlay may only listen and unlisten; the checks below keep it from emitting, hiding a
  // window or reading the store, and a label with no grant gets nothing.
  EXPECT_TRUE(c.allows("toast-overlay", "event:listen"));
  EXPECT_TRUE(c.allows("toast-overlay", "event:unlisten"));
  for (auto permission : {"event:emit", "window:hide", "store:get"})
    EXPECT_FALSE(c.allows("toast-overlay", permission)) << permission;
  EXPECT_FALSE(c.allows("other", "event:listen"));
  // fs:remove is missing from main's list, so being granted part of a plug-in does not grant all
  // of it.
  EXPECT_FALSE(c.allows("main", "fs:remove"));
}

// Every command each window can reach, host and plug-in alike, against the table of what its page needs.
TEST(Capabilities, EachWindowReachesExactlyItsTable) {
  Host host;
  // Names that must never be reachable sit beside the real ones: a wrong-case name, a plug-in with
  // no command, one with an empty command, a host command addressed as a plug-in, and plug-in
  // commands no window is granted.
  std::set<std::string> candidates{"plugin:fs|remove", "plugin:shell|execute", "plugin:host|get_session",
                                   "Get_Session", "plugin:event", "plugin:event|"};
  for (const auto& [name, _] : lib::command_table()) candidates.insert(name);
  for (const auto& capability : host.app->context().capabilities) {
    for (const auto& permission : capability.permissions) {
      // Each permission becomes the name the dispatcher is called with: host:get_session becomes
      // get_session, window:hide becomes plugin:window|hide.
      auto colon = permission.find(':');
      auto group = permission.substr(0, colon), name = permission.substr(colon + 1);
      candidates.insert(group == "host" ? name : "plugin:" + group + "|" + name);
    }
  }
  // Asks the app itself which candidates the window may call and groups them back by prefix, so
  // the result compares directly with the tables below.
  auto reachable = [&](const std::string& window) {
    std::map<std::string, std::set<std::string>> by_group;  // "host" or the plug-in's name
    for (const auto& command : candidates) {
      if (!host.app->may_call(window, command)) continue;
      if (!command.starts_with("plugin:")) {
        by_group["host"].insert(command);
        continue;
      }
      auto bar = command.find('|');
      // Seven is the length of plugin:, so plugin:window|hide files hide under window.
      by_group[command.substr(7, bar - 7)].insert(command.substr(bar + 1));
    }
    return by_group;
  };
  using Table = std::map<std::string, std::set<std::string>>;
  // The full list for main; a permission added to or dropped from the capabilities changes what is
  // reachable and fails the comparison.
  const Table main{
      {"host",
       {"get_session", "set_session", "clear_session", "get_accounts", "set_accounts", "add_account",
        "remove_account", "switch_account", "get_active_account", "mark_account_expired", "update_account_session",
        "update_tray_badge", "minimize_to_tray", "show_themed_toast", "hide_toast_overlay", "set_ptt_shortcut",
        "clear_ptt_shortcut", "show_notification", "begin_media_capture", "end_media_capture", "pop_out_chat",
        "call_media_status", "call_media_join", "call_media_leave", "call_media_set_muted", "call_media_set_volume",
        "call_media_devices", "call_media_select_device"}},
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
  const Table overlay{{"host", {"take_unheard_toasts", "hide_toast_overlay", "open_chat_from_toast"}},
                      {"event", {"listen", "unlisten"}}};
  EXPECT_EQ(reachable("main"), main);
  EXPECT_EQ(reachable("toast-overlay"), overlay);
  // A popped-out chat reads the session and reaches the platform, nothing more.
  const Table popout{{"host", {"get_session"}}, {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body"}}};
  // chat_123 gets the pop-out grant, while plain chat, an unknown label and an empty one get
  // nothing.
  EXPECT_EQ(reachable("chat_123"), popout);
  EXPECT_EQ(reachable("chat"), Table{});
  EXPECT_EQ(reachable("other"), Table{});
  EXPECT_EQ(reachable(""), Table{});

  // The gate is the dispatcher's own: the overlay cannot read the stored sessions or grab a key.
  for (const auto& [command, args] : std::vector<std::pair<std::string, shell::Json>>{
           {"get_accounts", shell::Json::object()},
           {"get_session", shell::Json::object()},
           {"set_session", {{"sessionId", "stolen"}}},
           {"set_ptt_shortcut", {{"accelerator", "Control+Shift+K"}}},
           {"update_tray_badge", {{"unreadMessages", 1}, {"unreadNotifications", 1}}}}) {
    SCOPED_TRACE(command);
    // Called as the overlay, each command is refused with the same fixed message, even though its
    // arguments are valid.
    auto refused = host.app->invoke_sync({command, "toast-overlay", args});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), command + " not allowed on window \"toast-overlay\"");
  }
  // The refused set_session left nothing behind: main still reads no session.
  EXPECT_EQ(host.invoke("get_session"), shell::Json(nullptr));
}

TEST(PopOutChat, OpensOneWindowPerChatBesideTheMainOneAndClosesItForGood) {
  Host host;
  // The placement helper is checked alone first: a main window at 100, 50 sized 1280 by 800 puts
  // the chat at 960, 150.
  EXPECT_EQ(popout::chat_window_position({100, 50}, {1280, 800}), (shell::Position{960, 150}));
  ASSERT_TRUE(host.invoke("pop_out_chat", {{"chatId", "42"}}));
  auto record = host.mock->window_record("chat_42");
  ASSERT_NE(record, nullptr);
  auto main = host.mock->window_record("main");
  EXPECT_EQ(record->config.url, "/messages/42?mode=popout");
  EXPECT_EQ(record->config.size, (shell::Size{400, 600}));
  // Compared through the helper so the test follows the mock's actual main window, wherever it
  // started.
  EXPECT_EQ(record->config.position,
            popout::chat_window_position(main->position, main->size));  // beside the main window
  EXPECT_TRUE(record->config.resizable);
  EXPECT_TRUE(record->config.decorations);

  // Asked again: the same window comes forward.
  ASSERT_TRUE(host.invoke("pop_out_chat", {{"chatId", "42"}}));
  // The same record pointer means the existing window was brought forward, not built anew.
  EXPECT_EQ(host.mock->window_record("chat_42"), record);

  // Refused ids: empty, not all digits, a path, 21 digits and a negative number; each error names
  // chatId.
  for (const char* bad : {"", "4x2", "../index", "123456789012345678901", "-1"}) {
    SCOPED_TRACE(bad);
    auto refused = host.invoke("pop_out_chat", {{"chatId", bad}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("chatId"));
  }
  // Only main may pop out a chat; neither the overlay nor a popped-out chat can open another.
  auto from_overlay = host.app->invoke_sync({"pop_out_chat", "toast-overlay", {{"chatId", "42"}}});
  EXPECT_FALSE(from_overlay);
  auto from_popout = host.app->invoke_sync({"pop_out_chat", "chat_42", {{"chatId", "7"}}});
  EXPECT_FALSE(from_popout);

  // Closing the chat's window lets it go; the main window only ever hides.
  EXPECT_FALSE(host.mock->request_close("chat_42"));
  EXPECT_TRUE(host.mock->request_close("main"));
}

TEST(MediaCapture, OnlyTheMainPageOpensAndClosesItsGrant) {
  Host host;
  // allow_permission is asked on the main thread through sync, and the answer is copied out of the
  // lambda.
  auto allowed = [&](const std::string& label) {
    bool answer = false;
    host.mock->sync([&] { answer = host.app->allow_permission(label, shell::PermissionKind::camera_microphone); });
    return answer;
  };
  // The grant starts closed before any command.
  EXPECT_FALSE(allowed("main"));
  // A missing reason, an unknown one and a number are each refused with an error naming both the
  // argument and the command.
  for (const shell::Json& bad : {shell::Json::object(), shell::Json{{"reason", "screen"}}, shell::Json{{"reason", 1}}}) {
    SCOPED_TRACE(bad.dump());
    auto refused = host.invoke("begin_media_capture", bad);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("`reason` for command `begin_media_capture`"));
  }
  // A begin sent from the overlay is refused and opens nothing, for main or for the overlay.
  auto from_overlay = host.app->invoke_sync({"begin_media_capture", "toast-overlay", {{"reason", "call"}}});
  ASSERT_FALSE(from_overlay);
  EXPECT_FALSE(allowed("main"));
  EXPECT_FALSE(allowed("toast-overlay"));

  // Only a valid begin from main opens main's grant; the overlay stays refused, and end closes it
  // again.
  ASSERT_TRUE(host.invoke("begin_media_capture", {{"reason", "call"}}));
  EXPECT_TRUE(allowed("main"));
  EXPECT_FALSE(allowed("toast-overlay"));
  ASSERT_TRUE(host.invoke("end_media_capture", {{"reason", "call"}}));
  EXPECT_FALSE(allowed("main"));
}

// The main window's title, page, size, minimum size, frameless and transparent look, and the init
// script carrying the page config are checked against the defaults.
TEST(HostStartUp, OpensTheMainWindowAsConfigured) {
  Host host;
  auto main = host.mock->window_record("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->config.title, "QELT");
  EXPECT_EQ(main->config.url, "index.html");
  EXPECT_EQ(main->config.size, (shell::Size{1280, 800}));
  EXPECT_EQ(main->config.min_size, (shell::Size{800, 600}));
  EXPECT_FALSE(main->config.decorations);
  EXPECT_TRUE(main->config.transparent);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_THAT(main->init_script, HasSubstr("__QELT_CONFIG__"));
}

TEST(HostStartUp, CloseHidesAndMinimizeToTrayHides) {
  Host host;
  EXPECT_TRUE(host.mock->request_close("main"));
  EXPECT_FALSE(host.mock->window_record("main")->visible);
  // show goes through sync because window calls belong on the main thread; minimize_to_tray then
  // returns null and hides it again.
  host.mock->sync([&] { host.app->window("main")->show(); });
  EXPECT_EQ(host.invoke("minimize_to_tray"), shell::Json(nullptr));
  EXPECT_FALSE(host.mock->window_record("main")->visible);
}

// Built with the bare builder and no windows in the context, so minimize_to_tray finds no main
// window; every host command is granted to main so the refusal comes from the command, not the
// gate.
TEST(HostStartUp, MinimizeToTrayWithoutAMainWindowFails) {
  auto backend = shell::make_mock_backend();
  shell::Context context;
  context.capabilities = {shell::grant_all("host", {"main"}, lib::command_table())};
  auto app = shell::Builder(std::move(backend)).invoke_handler(lib::command_table()).build(std::move(context));
  shell::MockRunner runner(*app);
  auto answer = app->invoke_sync({"minimize_to_tray", "main", shell::Json::object()});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Window not found");
}

TEST(HostStartUp, ABrokenTrayStopsStartUpButATakenShortcutOnlyWarns) {
  // A shortcut already taken leaves the app ready with its main window, while a failing tray stops
  // start-up with the tray's error and exit code 1.
  Host taken([](shell::MockBackend& m) { m.taken_shortcuts.insert("Control+Shift+L"); });
  EXPECT_TRUE(taken.runner->ready());
  EXPECT_TRUE(taken.mock->window_record("main"));

  Host broken([](shell::MockBackend& m) { m.fail_tray = "the icon could not be decoded"; });
  EXPECT_FALSE(broken.runner->ready());
  EXPECT_THAT(broken.mock->ready_error, HasSubstr("the icon could not be decoded"));
  EXPECT_EQ(broken.runner->exit_code(), 1);
}

TEST(HostStartUp, ToggleShortcutHidesThenShows) {
  Host host;
  auto press = [&] {
    // The handler stored under the accelerator is called with pressed on the main thread; at
    // throws if the shortcut was never registered.
    host.mock->sync([&] { host.mock->shortcuts.at("Control+Shift+L")(shell::ShortcutState::pressed); });
  };
  press();
  EXPECT_FALSE(host.mock->window_record("main")->visible);
  press();
  EXPECT_TRUE(host.mock->window_record("main")->visible);
  EXPECT_TRUE(host.mock->window_record("main")->focused);
}

TEST(WindowState, SurvivesARestart) {
  Host host;
  // Size and position change on the main thread, then restart builds a new app on the same folder;
  // the new main window takes the saved values and the state file exists.
  host.mock->sync([&] {
    auto* main = host.app->window("main");
    main->set_size({1000, 700});
    main->set_position({40, 30});
  });
  host.restart();
  auto main = host.mock->window_record("main");
  EXPECT_EQ(main->size, (shell::Size{1000, 700}));
  EXPECT_EQ(main->position, (shell::Position{40, 30}));
  auto saved = std::ifstream(host.dir / shell::plugins::WindowStatePlugin::kFilename);
  EXPECT_TRUE(saved.good());
}

TEST(WindowState, ADamagedFileIsIgnored) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Broken JSON, a non-object and impossible sizes each leave main at its default 1280 by 800, and
  // start-up still succeeds.
  for (auto [name, text] : std::vector<Case>{{"not JSON", "{\"main\": {"},
                                             {"not an object", "[1,2]"},
                                             {"bad sizes", R"({"main":{"x":0,"y":0,"width":-5,"height":1e9}})"}}) {
    SCOPED_TRACE(name);
    // A fresh folder per case, so one damaged file never reaches the next.
    auto dir = temp_dir();
    std::ofstream(dir / shell::plugins::WindowStatePlugin::kFilename) << text;
    auto backend = shell::make_mock_backend();
    auto* mock = backend.get();
    auto app = lib::build(options_for(dir), std::move(backend),
                          [] { return context::generate_context(context::Settings{}, nullptr, icon()); });
    {
      // The runner lives in its own scope so it stops before the folder is removed.
      shell::MockRunner runner(*app);
      EXPECT_TRUE(runner.ready());
      EXPECT_EQ(mock->window_record("main")->size, (shell::Size{1280, 800}));
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(ToastOverlay, IsPlacedFromThePrimaryMonitorOnEveryShowNeverFromTheStateFile) {
  auto dir = temp_dir();
  // A remembered overlay position, as an older build wrote it.
  std::ofstream(dir / shell::plugins::WindowStatePlugin::kFilename)
      << R"({"toast-overlay":{"x":5,"y":6,"width":360,"height":200,"visible":true}})";
  auto backend = shell::make_mock_backend();
  auto* mock = backend.get();
  auto app = lib::build(options_for(dir), std::move(backend),
                        [] { return context::generate_context(context::Settings{}, nullptr, icon()); });
  // Shows one toast from main and hides it again; the overlay's position after hiding is the one
  // its last show gave it.
  auto toast = [&] {
    shell::Json args = {{"id", "1"}, {"senderName", "ann"}, {"senderAvatar", nullptr}, {"content", "hi"}, {"chatId", "2"}};
    auto shown = app->invoke_sync({"show_themed_toast", "main", args});
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(app->invoke_sync({"hide_toast_overlay", "main", shell::Json::object()}));
  };
  {
    shell::MockRunner runner(*app);
    ASSERT_TRUE(runner.ready());
    toast();
    // The stored x 5 and y 6 are not used; the position comes from the mock's primary monitor.
    EXPECT_EQ(mock->window_record("toast-overlay")->position, (shell::Position{1540, 860}));
    {
      // The screens change between two toasts: a 2880 x 1800 panel at scale 2 becomes primary.
      std::lock_guard lock(mock->mutex);
      mock->monitor_list.push_back({"Mock-2", {1920, 0}, {2880, 1800}, 2.0});
      mock->primary_index = 1;
    }
    toast();
    // After the primary changes, the next toast moves to the new monitor without a restart.
    EXPECT_EQ(mock->window_record("toast-overlay")->position, (shell::Position{1060, 680}));
    app->exit(0);
  }
  // The app is stopped and destroyed before the file is read, so the state it saved is in the
  // file.
  app.reset();
  std::ifstream saved(dir / shell::plugins::WindowStatePlugin::kFilename);
  auto state = shell::Json::parse(saved);
  EXPECT_TRUE(state.contains("main"));
  // The overlay's old entry is dropped on save while main's is kept.
  EXPECT_FALSE(state.contains("toast-overlay"));
  std::filesystem::remove_all(dir);
}

}  // namespace
