#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/capability.hpp"
#include "context/content_policy.hpp"
#include "context/generate_context.hpp"
#include "context/plugin_config.hpp"
#include "lib.hpp"
#include "plugins/window_state.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {

using ::testing::HasSubstr;

shell::Image icon() { return {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)}; }

lib::Options options_for(const std::filesystem::path& dir) {
  lib::Options options;
  options.data_dir = dir;
  return options;
}

std::filesystem::path temp_dir() {
  char pattern[] = "/tmp/qelt-lib-XXXXXX";
  return mkdtemp(pattern);
}

struct Host {
  std::filesystem::path dir = temp_dir();
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  explicit Host(const std::function<void(shell::MockBackend&)>& prepare = {}) { start(prepare); }
  ~Host() {
    runner.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void start(const std::function<void(shell::MockBackend&)>& prepare = {}) {
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    if (prepare) prepare(*mock);
    app = lib::build(options_for(dir), std::move(backend),
                     [] { return context::generate_context(context::Settings{}, nullptr, icon()); });
    runner = std::make_unique<shell::MockRunner>(*app);
  }
  void restart() {
    runner.reset();
    app.reset();
    start();
  }
  shell::Result<shell::Json> invoke(std::string command, shell::Json args = shell::Json::object()) {
    return app->invoke_sync({std::move(command), "main", std::move(args)});
  }
};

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
  auto parsed = lib::parse_command_line({"--automation", "--data-dir", "/tmp/x"});
  EXPECT_TRUE(parsed.run->automation);
  EXPECT_EQ(parsed.run->data_dir, std::filesystem::path("/tmp/x"));
}

TEST(ContentPolicy, OrdersDirectivesAndSourcesFromTheSettings) {
  EXPECT_EQ(shell::render_policy(context::content_policy(context::Settings{})),
            "default-src 'self' ipc: app:; "
            "img-src 'self' https://api.qelt.gg https://*.qelt.gg https://imagedelivery.net https://*.mux.com "
            "https://static.klipy.com data: blob:; "
            "connect-src 'self' ipc: app: https://api.qelt.gg wss://api.qelt.gg https://dl.qelt.gg https://*.mux.com "
            "https://*.litix.io https://fonts.googleapis.com https://fonts.gstatic.com; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "script-src 'self' 'unsafe-eval'; "
            "media-src 'self' https://*.mux.com https://stream.mux.com https://*.r2.dev blob:; "
            "font-src 'self' data: https://fonts.gstatic.com");
  context::Settings dev;
  dev.platform_url = "http://127.0.0.1:8787";
  auto policy = shell::render_policy(context::content_policy(dev));
  EXPECT_THAT(policy, HasSubstr("connect-src 'self' ipc: app: http://127.0.0.1:8787 ws://127.0.0.1:8787 "));
}

TEST(Settings, RefusesValuesThatWouldReshapeThePolicy) {
  struct Case {
    const char* value;
    bool ok;
  };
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

  // The image host is a base address: a path is fine, but only its origin enters the policy.
  setenv("QELT_IMAGE_URL", "http://127.0.0.1:8787/img", 1);
  auto with_path = context::Settings::from_environment();
  ASSERT_TRUE(with_path);
  EXPECT_EQ(with_path->image_url, "http://127.0.0.1:8787/img");
  EXPECT_THAT(shell::render_policy(context::content_policy(*with_path)), HasSubstr(" http://127.0.0.1:8787 "));
  setenv("QELT_IMAGE_URL", "http://127.0.0.1:8787/img; script-src *", 1);
  EXPECT_FALSE(context::Settings::from_environment());
  unsetenv("QELT_IMAGE_URL");

  // The terms page is handed to the page as an address: only a plain one is taken.
  setenv("QELT_TERMS_URL", "http://127.0.0.1:8787/terms", 1);
  auto terms = context::Settings::from_environment();
  ASSERT_TRUE(terms);
  EXPECT_EQ(context::plugin_config(*terms)["web-ui"]["termsUrl"], "http://127.0.0.1:8787/terms");
  setenv("QELT_TERMS_URL", "javascript:alert(1)", 1);
  EXPECT_FALSE(context::Settings::from_environment());
  unsetenv("QELT_TERMS_URL");
}

TEST(Capabilities, GrantMainItsListAndTheOverlayOnlyEvents) {
  auto caps = context::capabilities();
  shell::Context c;
  c.capabilities = caps;
  size_t main_grants = 0;
  for (const auto& cap : caps)
    if (cap.windows == std::vector<std::string>{"main"}) main_grants = cap.permissions.size();
  EXPECT_EQ(main_grants, 148u);
  for (auto permission : {"window:start_dragging", "store:get", "http:fetch", "updater:download_and_install"})
    EXPECT_TRUE(c.allows("main", permission)) << permission;
  EXPECT_TRUE(c.allows("toast-overlay", "event:listen"));
  EXPECT_TRUE(c.allows("toast-overlay", "event:unlisten"));
  for (auto permission : {"event:emit", "window:hide", "store:get"})
    EXPECT_FALSE(c.allows("toast-overlay", permission)) << permission;
  EXPECT_FALSE(c.allows("other", "event:listen"));
  EXPECT_FALSE(c.allows("main", "fs:remove"));
}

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
  host.mock->sync([&] { host.app->window("main")->show(); });
  EXPECT_EQ(host.invoke("minimize_to_tray"), shell::Json(nullptr));
  EXPECT_FALSE(host.mock->window_record("main")->visible);
}

TEST(HostStartUp, MinimizeToTrayWithoutAMainWindowFails) {
  auto backend = shell::make_mock_backend();
  auto app = shell::Builder(std::move(backend)).invoke_handler(lib::command_table()).build(shell::Context{});
  shell::MockRunner runner(*app);
  auto answer = app->invoke_sync({"minimize_to_tray", "main", shell::Json::object()});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Window not found");
}

TEST(HostStartUp, ABrokenTrayStopsStartUpButATakenShortcutOnlyWarns) {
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
  for (auto [name, text] : std::vector<Case>{{"not JSON", "{\"main\": {"},
                                             {"not an object", "[1,2]"},
                                             {"bad sizes", R"({"main":{"x":0,"y":0,"width":-5,"height":1e9}})"}}) {
    SCOPED_TRACE(name);
    auto dir = temp_dir();
    std::ofstream(dir / shell::plugins::WindowStatePlugin::kFilename) << text;
    auto backend = shell::make_mock_backend();
    auto* mock = backend.get();
    auto app = lib::build(options_for(dir), std::move(backend),
                          [] { return context::generate_context(context::Settings{}, nullptr, icon()); });
    {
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
    EXPECT_EQ(mock->window_record("toast-overlay")->position, (shell::Position{1540, 860}));
    {
      // The screens change between two toasts: a 2880 x 1800 panel at scale 2 becomes primary.
      std::lock_guard lock(mock->mutex);
      mock->monitor_list.push_back({"Mock-2", {1920, 0}, {2880, 1800}, 2.0});
      mock->primary_index = 1;
    }
    toast();
    EXPECT_EQ(mock->window_record("toast-overlay")->position, (shell::Position{1060, 680}));
    app->exit(0);
  }
  app.reset();
  std::ifstream saved(dir / shell::plugins::WindowStatePlugin::kFilename);
  auto state = shell::Json::parse(saved);
  EXPECT_TRUE(state.contains("main"));
  EXPECT_FALSE(state.contains("toast-overlay"));
  std::filesystem::remove_all(dir);
}

}  // namespace
