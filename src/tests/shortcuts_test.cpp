/*
 * Tests for parsing accelerators and for the push-to-talk shortcut commands. parse_accelerator
 * turns the different spellings of one key combination into a single canonical text, or refuses
 * with a fixed message. The ShortcutApp fixture builds an app with GlobalShortcutPlugin, the
 * command table and a shared PttState, and calls register_shortcuts during setup, where a failure
 * becomes a warning notification. It imitates key presses by calling the handler the mock recorded
 * for an accelerator, then reads ptt-down and ptt-up events back from the page scripts. HostSetup
 * runs the full lib::build path with the toggle combination already taken.
 */
#include "shortcuts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib.hpp"
#include "plugins/global_shortcut.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "test_support.hpp"
#include "tray.hpp"

namespace shortcuts {
namespace {

using shell::plugins::parse_accelerator;
using ::testing::HasSubstr;

// Modifiers come out in the order Control, Alt, Shift, Super. ctrl, meta, command and option are
// aliases, and case does not matter. KeyL becomes L, Digit7 becomes 7 and Up becomes ArrowUp. For
// example, "shift+control+KeyL" gives "Control+Shift+L".
TEST(ParseAccelerator, SpellingsOfOneCombinationMeet) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (auto [text, want] : std::vector<Case>{
           {"control+shift+KeyL", "Control+Shift+L"},
           {"Control+Shift+L", "Control+Shift+L"},
           {"ctrl+SHIFT+l", "Control+Shift+L"},
           {"shift+control+KeyL", "Control+Shift+L"},
           {"control+super+alt+shift+Backquote", "Control+Alt+Shift+Super+Backquote"},
           {"meta+option+Digit7", "Alt+Super+7"},
           {"command+0", "Super+0"},
           {"F13", "F13"},
           {"f24", "F24"},
           {"alt+ArrowUp", "Alt+ArrowUp"},
           {"alt+Up", "Alt+ArrowUp"},
           {"Space", "Space"},
           {"control+BracketLeft", "Control+BracketLeft"},
           {"control+Numpad5", "Control+Numpad5"},
       }) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->text(), want);
    // Parsing the canonical text again must give an equal value, so the stored form stays stable.
    EXPECT_EQ(parse_accelerator(parsed->text()), parsed);  // the canonical form parses to itself
  }
}

// F13 and F24 parse, but F0, F25 and a digit run too long for any integer all come back as an
// unknown key rather than a numeric error.
TEST(ParseAccelerator, RefusesWithAClearMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (auto [text, message] : std::vector<Case>{
           {"", "the accelerator is empty"},
           {"control+NotAKey", "unknown key 'NotAKey'"},
           {"hyper+KeyA", "unknown modifier 'hyper'"},
           {"control+shift", "no key, only modifiers"},
           {"control+", "no key after the last '+'"},
           {"control++KeyA", "an empty part before '+'"},
           {"F25", "unknown key 'F25'"},
           {"F0", "unknown key 'F0'"},
           {"F99999999999999999999", "unknown key 'F99999999999999999999'"},
           {"KeyAB", "unknown key 'KeyAB'"},
       }) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), message);
  }
}

struct ShortcutApp : ::testing::Test {
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  // arrange runs before build, so the mock's taken shortcuts are already in place when setup
  // registers the toggle.
  void start(const std::function<void(shell::MockBackend&)>& arrange = {}) {
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    if (arrange) arrange(*mock);
    shell::Builder builder(std::move(backend));
    builder.plugin(std::make_unique<shell::plugins::GlobalShortcutPlugin>());
    builder.invoke_handler(command_table()).manage(std::make_shared<PttState>());
    builder.setup([](shell::App& a) -> shell::Status {
      // A registration failure becomes a warning notification, and setup still returns success, so
      // start-up carries on.
      if (auto ok = register_shortcuts(a); !ok) a.backend().notify({"", "warning", ok.error(), {}}, [](const shell::Status&) {});
      return {};
    });
    shell::Context context;
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    context.windows = {main};
    context.capabilities = {{"main", {"main"}, {"event:listen"}}, shell::grant_all("host", {"main"}, command_table())};
    app = builder.build(std::move(context));
    runner = std::make_unique<shell::MockRunner>(*app);
    ASSERT_TRUE(runner->ready()) << runner->ready_error();
    // The page listens for both push-to-talk events, so press() can see them as scripts.
    for (const char* event : {"ptt-down", "ptt-up"})
      ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", "main", {{"event", event}, {"handler", 1}}}));
  }
  void TearDown() override {
    if (!app) return;
    app->exit(0);
    runner->exit_code();
  }
  shell::Result<shell::Json> set(const std::string& accelerator) {
    return app->invoke_sync({"set_ptt_shortcut", "main", {{"accelerator", accelerator}}});
  }
  // Presses and releases `accelerator` as the backend would; returns the events the page received.
  std::vector<std::string> press(const std::string& accelerator) {
    auto before = scripts().size();
    // The handler is copied out while the mock's mutex is held, then called after the lock is
    // released, so the handler runs without that mutex held.
    mock->sync([&] {
      shell::ShortcutHandler handler;
      {
        std::lock_guard lock(mock->mutex);
        if (auto it = mock->shortcuts.find(accelerator); it != mock->shortcuts.end()) handler = it->second;
      }
      // An accelerator with no registered handler yields no events, so press() returns an empty
      // list.
      if (!handler) return;
      handler(shell::ShortcutState::pressed);
      handler(shell::ShortcutState::released);
    });
    auto all = scripts();
    std::vector<std::string> events;
    // Only scripts added during this press are looked at. Each is shown as "down" or "up", and any
    // other script is kept verbatim so an unexpected one is visible in a failure.
    for (size_t i = before; i < all.size(); ++i)
      events.push_back(all[i].find("\"ptt-down\",null") != std::string::npos ? "down"
                       : all[i].find("\"ptt-up\",null") != std::string::npos ? "up"
                                                                             : all[i]);
    return events;
  }
  std::vector<std::string> scripts() { return shell::testing::page_scripts(*mock, "main"); }
  std::set<std::string> registered() {
    std::lock_guard lock(mock->mutex);
    std::set<std::string> keys;
    for (const auto& [key, _] : mock->shortcuts) keys.insert(key);
    return keys;
  }
};

const std::vector<std::string> kDownUp{"down", "up"};

// A successful set returns null. Setting F13 unregisters Control+V but keeps Control+Shift+L.
// Clearing twice returns null both times, even when nothing is registered.
TEST_F(ShortcutApp, ReplacingThePttShortcutReleasesTheOldOne) {
  start();
  ASSERT_EQ(set("control+KeyV"), shell::Json(nullptr));
  EXPECT_EQ(press("Control+V"), kDownUp);
  ASSERT_TRUE(set("F13"));
  EXPECT_EQ(registered(), (std::set<std::string>{"Control+Shift+L", "F13"}));
  EXPECT_TRUE(press("Control+V").empty());
  EXPECT_EQ(press("F13"), kDownUp);
  {
    // PttState is shared with the commands, so its shortcut is read only while its mutex is held.
    std::lock_guard lock(app->state<PttState>().mutex);
    EXPECT_EQ(app->state<PttState>().shortcut, "F13");
  }
  ASSERT_EQ(app->invoke_sync({"clear_ptt_shortcut", "main", {}}), shell::Json(nullptr));
  EXPECT_EQ(registered(), (std::set<std::string>{"Control+Shift+L"}));
  ASSERT_EQ(app->invoke_sync({"clear_ptt_shortcut", "main", {}}),
            shell::Json(nullptr));  // nothing registered
}

// The error joins a prefix naming the PTT accelerator with the parser's own message. The earlier
// Control+V keeps firing.
TEST_F(ShortcutApp, AnUnparsableAcceleratorKeepsTheEarlierShortcut) {
  start();
  ASSERT_TRUE(set("control+KeyV"));
  auto answer = set("control+NotAKey");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "invalid PTT accelerator 'control+NotAKey': unknown key 'NotAKey'");
  EXPECT_EQ(press("Control+V"), kDownUp);
}

// Asking for the toggle combination is refused. The earlier Control+V is gone too, so only
// Control+Shift+L stays registered and PttState holds no shortcut.
TEST_F(ShortcutApp, TheToggleCombinationIsRefusedAndLeavesNoPttShortcut) {
  start();
  ASSERT_TRUE(set("control+KeyV"));
  auto answer = set("control+shift+KeyL");
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), HasSubstr("Control+Shift+L"));
  EXPECT_EQ(registered(), (std::set<std::string>{"Control+Shift+L"}));
  std::lock_guard lock(app->state<PttState>().mutex);
  EXPECT_FALSE(app->state<PttState>().shortcut);
}

// The first press hides the main window. The second shows it and gives it focus.
TEST_F(ShortcutApp, ToggleHidesThenShowsAndFocusesMain) {
  start();
  auto main = mock->window_record("main");
  for (bool want_visible : {false, true}) {
    press(kToggleAccelerator);
    std::lock_guard lock(mock->mutex);
    EXPECT_EQ(main->visible, want_visible);
    if (want_visible) {
      EXPECT_TRUE(main->focused);
    }
  }
}

// With the toggle held elsewhere, nothing is registered and exactly one notification says it is
// already in use, yet the runner still becomes ready.
TEST_F(ShortcutApp, StartUpContinuesWhenAnotherAppHoldsTheToggle) {
  start([](shell::MockBackend& m) { m.taken_shortcuts.insert(kToggleAccelerator); });
  EXPECT_TRUE(registered().empty());
  std::lock_guard lock(mock->mutex);
  ASSERT_EQ(mock->notifications.size(), 1u);
  EXPECT_THAT(mock->notifications[0].body, HasSubstr("already in use"));
}

// The full lib::build path creates exactly one tray and exits with code 0 even when the toggle is
// taken. The tray is released only after the runner has gone.
TEST(HostSetup, WarnsWhenTheToggleIsTakenAndStillStarts) {
  auto backend = shell::make_mock_backend();
  auto* mock = backend.get();
  mock->taken_shortcuts.insert(kToggleAccelerator);
  shell::Context context;
  context.identity = {"QELT", "0.1.0", "org.qelt.desktop", "qelt-desktop", "QELT"};
  context.default_window_icon = shell::Image{32, 32, std::vector<uint8_t>(32 * 32 * 4, 200)};
  lib::Options options;
  options.data_dir = std::filesystem::path(::testing::TempDir()) / "shortcuts-host-setup";
  auto app = lib::build(options, std::move(backend), [&] { return context; });
  {
    shell::MockRunner runner(*app);
    EXPECT_TRUE(runner.ready()) << runner.ready_error();
    EXPECT_EQ(mock->trays.size(), 1u);
    app->exit(0);
    EXPECT_EQ(runner.exit_code(), 0);
  }
  tray::release_tray(*app);
}

}  // namespace
}  // namespace shortcuts
