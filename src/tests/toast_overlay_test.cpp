/*
 * Tests for the toast overlay window. overlay_position and overlay_window_config place a 360 by
 * 200 window 20 logical pixels in from the bottom-right corner of the primary monitor. The fixture
 * builds an app with the command table and an OverlayState. On the first call, show_themed_toast
 * builds the overlay hidden, then shows it without focus and emits new-toast with snake_case keys.
 * hide_toast_overlay clears the shown flag, and toasts sent before the page listens are kept for
 * take_unheard_toasts.
 */
#include "toast_overlay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "test_support.hpp"

namespace toast_overlay {
namespace {

using ::testing::HasSubstr;

struct OverlayApp : ::testing::Test {
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  void start(const std::function<void(shell::MockBackend&)>& arrange = {}) {
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    if (arrange) arrange(*mock);
    shell::Builder builder(std::move(backend));
    builder.invoke_handler(command_table()).manage(std::make_shared<OverlayState>());
    shell::Context context;
    context.identity = {"QELT", "0.1.0", "org.qelt.desktop", "qelt-desktop", "QELT"};
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    context.windows = {main};
    // Only the overlay window may listen for events. The host grant lets both windows call every
    // command in the table.
    context.capabilities = {{"overlay", {"toast-overlay"}, {"event:listen"}},
                            shell::grant_all("host", {"main", "toast-overlay"}, command_table())};
    app = builder.build(std::move(context));
    runner = std::make_unique<shell::MockRunner>(*app);
    ASSERT_TRUE(runner->ready()) << runner->ready_error();
  }
  void TearDown() override {
    if (!app) return;
    app->exit(0);
    runner->exit_code();
  }

  shell::Result<shell::Json> call(const std::string& command, shell::Json args = shell::Json::object()) {
    return app->invoke_sync({command, "main", std::move(args)});
  }
  // shown lives in the shared OverlayState, so it is read only while that state's mutex is held.
  bool shown() {
    std::lock_guard lock(app->state<OverlayState>().mutex);
    return app->state<OverlayState>().shown;
  }
  // The overlay page starts listening, as the real page does once it has loaded.
  void listen() {
    ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", kLabel, {{"event", "new-toast"}, {"handler", 1}}}));
  }
  std::vector<std::string> scripts() { return shell::testing::page_scripts(*mock, kLabel); }
};

// The sender name has spaces and markup, and the content is empty, so the tests can see that
// values pass through untouched. Only the avatar changes between calls.
shell::Json toast_args(shell::Json avatar) {
  return {{"id", "7"},
          {"senderName", " <b>Ann</b> "},
          {"senderAvatar", avatar},
          {"content", ""},
          {"chatId", "42"}};
}

// For 2880x1800 at scale 2, the logical size is 1440x900, so 1440-360-20=1060 and 900-200-20=680.
// At scale 1.5, 2561/1.5=1707.33 becomes 1707, giving 1707-380=1327.
TEST(OverlayGeometry, SitsTwentyPixelsInFromTheBottomRightInLogicalPixels) {
  struct Case {
    shell::Size physical;
    double scale;
    shell::Position want;
  };
  for (auto [physical, scale, want] : std::vector<Case>{
           {{2880, 1800}, 2.0, {1060, 680}},
           {{1920, 1080}, 1.0, {1540, 860}},
           {{2561, 1441}, 1.5, {1327, 740}},  // 1707.33 and 960.67 truncate
       }) {
    SCOPED_TRACE(physical.width);
    shell::Monitor monitor{"m", {0, 0}, physical, scale};
    EXPECT_EQ(overlay_position(monitor), want);
    auto config = overlay_window_config(monitor);
    EXPECT_EQ(config.position, want);
    EXPECT_EQ(config.size, (shell::Size{360, 200}));
  }
}

// The first toast creates the overlay from the config checked below. It is built hidden, then
// shown without taking focus.
TEST_F(OverlayApp, FirstToastBuildsTheHiddenOverlayShowsItAndNeverTakesFocus) {
  start([](shell::MockBackend& m) { m.monitor_list = {{"Retina", {0, 0}, {2880, 1800}, 2.0}}; });
  auto answer = call("show_themed_toast", toast_args("https://img/a"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  auto record = mock->window_record(kLabel);
  ASSERT_TRUE(record);
  std::lock_guard lock(mock->mutex);
  const auto& c = record->config;
  EXPECT_EQ(c.url, "toast-overlay.html");
  EXPECT_EQ(c.title, "QELT Notifications");
  EXPECT_EQ(c.size, (shell::Size{360, 200}));
  EXPECT_EQ(c.position, (shell::Position{1060, 680}));
  EXPECT_FALSE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_FALSE(c.visible);  // built hidden, then shown
  EXPECT_FALSE(c.accept_focus);
  EXPECT_FALSE(c.focus_on_map);
  EXPECT_EQ(c.type, shell::WindowType::notification);
  EXPECT_TRUE(c.transparent);
  EXPECT_EQ(c.related_to, "main");
  EXPECT_TRUE(record->visible);
  EXPECT_FALSE(record->focused);
}

// Hiding and showing again reuses the same window. Its position matches the 1920x1080, scale 1
// case above. The null avatar is emitted as null.
TEST_F(OverlayApp, LaterToastsReuseTheWindowAndEmitTheToastUnchanged) {
  start();
  ASSERT_TRUE(call("show_themed_toast", toast_args("a.png")));
  listen();
  ASSERT_TRUE(call("hide_toast_overlay"));
  EXPECT_FALSE(shown());
  ASSERT_TRUE(call("show_themed_toast", toast_args(nullptr)));
  EXPECT_TRUE(shown());
  auto record = mock->window_record(kLabel);
  {
    std::lock_guard lock(mock->mutex);
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->position, (shell::Position{1540, 860}));
  }
  auto seen = scripts();
  ASSERT_EQ(seen.size(), 1u);  // the first toast went out before the page listened
  // Every key, in the page's order, values untouched.
  EXPECT_THAT(seen[0], HasSubstr(R"("new-toast",{"id":"7","sender_name":" <b>Ann</b> ","sender_avatar":null,)"
                                 R"("content":"","chat_id":"42"})"));
}

// primary_index -1 leaves no primary monitor. Hiding before any toast still succeeds with null,
// but showing fails and builds no window.
TEST_F(OverlayApp, NoPrimaryMonitorFailsAndHideBeforeAnyToastSucceeds) {
  start([](shell::MockBackend& m) { m.primary_index = -1; });
  auto hidden = call("hide_toast_overlay");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, nullptr);
  auto answer = call("show_themed_toast", toast_args(nullptr));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No primary monitor");
  EXPECT_FALSE(mock->window_record(kLabel));
  EXPECT_FALSE(shown());
}

// A missing chatId is refused, with the field named, before any window is made.
TEST_F(OverlayApp, MissingArgumentIsRefusedBeforeAnyWindow) {
  start();
  auto args = toast_args(nullptr);
  args.erase("chatId");
  auto answer = call("show_themed_toast", args);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), HasSubstr("chatId"));
  EXPECT_FALSE(mock->window_record(kLabel));
}

TEST_F(OverlayApp, TwoFirstToastsRacingLetTheSecondBuildFail) {
  start();
  // Hold the main thread until both look-ups are queued behind it.
  std::promise<void> release;
  // queued counts the callers that have started, so the test can wait until both are running
  // before it releases the main thread.
  std::atomic<int> queued = 0;
  // This posted task blocks the mock's main thread until release is set.
  mock->post([f = release.get_future().share()] { f.wait(); });
  std::vector<std::future<shell::Result<shell::Json>>> calls;
  calls.reserve(2);
  for (int i = 0; i < 2; ++i)
    calls.push_back(std::async(std::launch::async, [&] {
      ++queued;
      return call("show_themed_toast", toast_args(nullptr));
    }));
  while (queued < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both calls reach the main-thread queue
  release.set_value();
  int failed = 0;
  for (auto& c : calls) {
    auto answer = c.get();
    if (!answer) {
      ++failed;
      // Both calls looked up the overlay before either built it, so the second build finds the
      // label already taken.
      EXPECT_THAT(answer.error(), HasSubstr("already exists"));
    }
  }
  // Exactly one of the two calls must fail.
  EXPECT_EQ(failed, 1);
}

TEST_F(OverlayApp, ToastsSentBeforeThePageListensAreKeptForItOnce) {
  start();
  // The page is still loading: the first two toasts reach no listener.
  ASSERT_TRUE(call("show_themed_toast", toast_args(nullptr)));
  auto second = toast_args("https://img/a");
  second["id"] = "8";
  ASSERT_TRUE(call("show_themed_toast", second));
  auto unheard = call("take_unheard_toasts");
  ASSERT_TRUE(unheard) << unheard.error();
  ASSERT_EQ(unheard->size(), 2u);
  // The first kept toast equals the one built directly with to_json: null avatar, empty content.
  EXPECT_EQ((*unheard)[0], shell::Json::parse(to_json({"7", " <b>Ann</b> ", std::nullopt, "", "42"}).dump()));
  EXPECT_EQ((*unheard)[1]["id"], "8");
  // Once the page has asked it listens: nothing more is kept.
  listen();
  ASSERT_TRUE(call("show_themed_toast", toast_args(nullptr)));
  // The toast shown after listen() reached the page, so take_unheard_toasts returns an empty
  // array.
  EXPECT_EQ(call("take_unheard_toasts"), shell::Json::array());
}

}  // namespace
}  // namespace toast_overlay
