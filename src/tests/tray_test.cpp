#include "tray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "notifications.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace tray {
namespace {

using shell::Image;
using ::testing::HasSubstr;

// A 32 × 32 icon whose every pixel differs, so a stray write shows up.
Image pattern_icon(uint32_t width = 32, uint32_t height = 32) {
  Image icon{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  for (size_t i = 0; i < icon.rgba.size(); ++i) icon.rgba[i] = static_cast<uint8_t>(i * 7 + 3);
  return icon;
}

std::array<uint8_t, 4> pixel(const Image& image, uint32_t x, uint32_t y) {
  const auto* p = &image.rgba[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<uint8_t, 4> white{255, 255, 255, 255};
constexpr std::array<uint8_t, 4> red{255, 59, 48, 255};

TEST(BadgeGeometry, FollowsIconWidth) {
  struct Case {
    int width;
    BadgeGeometry want;
  };
  for (auto [width, want] : std::vector<Case>{
           {32, {4, 6, 7, 25, 7}},
           {512, {71, 88, 118, 394, 118}},
           {16, {2, 4, 4, 12, 4}},  // the ring never gets thinner than 2 pixels
       }) {
    SCOPED_TRACE(width);
    EXPECT_EQ(badge_geometry(width), want);
  }
}

TEST(DrawFilledCircle, ClipsAtTheEdgesWithoutWrapping) {
  // A disc centred on the last column: a missing clip would spill into the next row's first columns.
  Image image = pattern_icon(10, 10);
  const Image before = image;
  const uint32_t colour = rgba_word(1, 2, 3, 4);
  draw_filled_circle(image, 9, 5, 3, colour);
  EXPECT_EQ(pixel(image, 9, 5), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(pixel(image, 6, 5), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(pixel(image, 9, 8), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(image, x, y), pixel(before, x, y)) << x << "," << y;

  // Off the top-left corner, and entirely outside: only the overlap changes, nothing is written out of
  // bounds.
  Image corner = pattern_icon(4, 4);
  draw_filled_circle(corner, -1, -1, 2, colour);
  EXPECT_EQ(pixel(corner, 0, 0), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(pixel(corner, 1, 1), pixel(pattern_icon(4, 4), 1, 1));  // √8 away: outside the disc
  Image outside = pattern_icon(4, 4);
  draw_filled_circle(outside, 20, 20, 3, colour);
  draw_filled_circle(outside, 2, 2, -1, colour);
  EXPECT_EQ(outside, pattern_icon(4, 4));
}

TEST(CreateBadgeIcon, DrawsAWhiteRingAndARedDotTopRight) {
  const Image icon = pattern_icon();
  auto png = create_badge_icon(icon);
  ASSERT_TRUE(png);
  auto badged = shell::decode_png(*png);
  ASSERT_TRUE(badged) << badged.error();
  ASSERT_EQ(badged->width, 32u);
  // Centre (25, 7): red within 4 pixels, white from there to 6, the icon itself beyond.
  struct Case {
    uint32_t x, y;
    std::optional<std::array<uint8_t, 4>> want;  // nullopt: untouched
  };
  for (auto [x, y, want] : std::vector<Case>{{25, 7, red},
                                             {29, 7, red},
                                             {25, 3, red},
                                             {30, 7, white},
                                             {31, 7, white},
                                             {25, 1, white},
                                             {29, 11, white},  // distance √32: ring
                                             {25, 0, {}},
                                             {30, 12, {}},
                                             {18, 7, {}},
                                             {0, 0, {}},
                                             {31, 31, {}}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(pixel(*badged, x, y), want.value_or(pixel(icon, x, y)));
  }
  EXPECT_FALSE(create_badge_icon(Image{}));
}

TEST(Png, RoundTripsStraightRgbaAndRefusesGarbage) {
  Image image = pattern_icon(7, 3);
  image.rgba[3] = 0;  // fully transparent pixel keeps its colour bytes
  auto png = shell::encode_png(image);
  ASSERT_TRUE(png) << png.error();
  auto back = shell::decode_png(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, image);

  const std::vector<uint8_t> garbage{1, 2, 3, 4, 5};
  EXPECT_FALSE(shell::decode_png(garbage));
  EXPECT_FALSE(shell::encode_png(Image{2, 2, {0, 0, 0}}));
}

TEST(BadgeIconCache, ComputesOnceWhenUpdatesRace) {
  BadgeIconCache cache;
  std::atomic<int> runs{0};
  std::barrier start(2);
  const std::vector<uint8_t>* seen[2] = {};
  auto racer = [&](int i) {
    start.arrive_and_wait();
    seen[i] = &cache.get([&] {
      ++runs;
      std::this_thread::yield();
      return std::vector<uint8_t>{1, 2, 3};
    });
  };
  std::thread a(racer, 0), b(racer, 1);
  a.join();
  b.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(*seen[0], (std::vector<uint8_t>{1, 2, 3}));
  // A failed computation is remembered too: an empty result is never retried.
  BadgeIconCache failing;
  failing.get([&] { return std::vector<uint8_t>{}; });
  EXPECT_TRUE(failing.get([&] { return std::vector<uint8_t>{9}; }).empty());
}

struct TrayApp : ::testing::Test {
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;
  Image icon = pattern_icon();

  void build(const std::function<void(shell::MockBackend&)>& arrange = {}) {
    stop();
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    if (arrange) arrange(*mock);
    shell::CommandTable commands = tray::command_table();
    commands.merge(notifications::command_table());
    shell::Builder builder(std::move(backend));
    auto grant = shell::grant_all("host", {"main"}, commands);
    builder.invoke_handler(std::move(commands)).setup(tray::create_tray);
    builder.on_window_event([](shell::App& a, shell::WindowEvent& e) {
      if (e.kind != shell::WindowEventKind::close_requested) return;
      e.prevent_close = true;
      if (auto* w = a.window(e.label)) w->hide();
    });
    shell::Context context;
    context.identity = {"QELT", "0.1.0", "org.qelt.desktop", "qelt-desktop", "QELT"};
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "QELT";
    context.windows = {main};
    context.default_window_icon = icon;
    context.capabilities = {std::move(grant)};
    app = builder.build(std::move(context));
  }

  void start(const std::function<void(shell::MockBackend&)>& arrange = {}) {
    build(arrange);
    runner = std::make_unique<shell::MockRunner>(*app);
  }

  // Once the loop has ended no main thread is left, so the tray can be dropped from here.
  void stop() {
    if (!app) return;
    if (runner) {
      app->exit(0);
      runner->exit_code();
    }
    release_tray(*app);
    runner.reset();
    app.reset();
  }
  void TearDown() override { stop(); }

  shell::Result<shell::Json> call(const std::string& command, shell::Json args) {
    auto answer = app->invoke_sync({command, "main", std::move(args)});
    mock->sync([] {});  // the tray change is handed to the main thread without waiting
    return answer;
  }

  shell::MockBackend::TrayRecord tray_record() {
    std::lock_guard lock(mock->mutex);
    return *mock->trays.at(0);
  }
};

TEST_F(TrayApp, CreatesTheMainTrayWithItsMenu) {
  start();
  ASSERT_TRUE(runner->ready()) << runner->ready_error();
  auto record = tray_record();
  EXPECT_EQ(record.config.id, "main");
  EXPECT_EQ(record.tooltip, "QELT");
  EXPECT_EQ(record.icon, icon);
  ASSERT_EQ(record.config.menu.size(), 3u);
  EXPECT_EQ(record.config.menu[0].id, "show");
  EXPECT_EQ(record.config.menu[0].label, "Show QELT");
  EXPECT_EQ(record.config.menu[1].id, "");
  EXPECT_EQ(record.config.menu[2].id, "quit");
  EXPECT_EQ(record.config.menu[2].label, "Quit QELT");
}

TEST_F(TrayApp, CreationFailureStopsStartUp) {
  // Run on this thread: a failed set-up ends the loop at once.
  build([](shell::MockBackend& m) { m.fail_tray = "no tray here"; });
  EXPECT_EQ(app->run(), 1);
  EXPECT_THAT(mock->ready_error, HasSubstr("no tray here"));

  icon = Image{};  // a broken default icon
  build();
  EXPECT_EQ(app->run(), 1);
  EXPECT_THAT(mock->ready_error, HasSubstr("icon"));
}

TEST_F(TrayApp, ClickAndShowBringBackTheHiddenWindowAndQuitEndsWithZero) {
  start();
  ASSERT_TRUE(runner->ready());
  auto hidden = [&] {
    ASSERT_TRUE(mock->request_close("main"));  // closing only hides
    ASSERT_FALSE(mock->window_record("main")->visible);
  };
  auto record = tray_record();
  for (const auto& trigger : std::vector<std::function<void()>>{[&] { record.config.on_activate(); },
                                                                [&] { record.config.on_menu("show"); }}) {
    hidden();
    mock->sync(trigger);
    auto main = mock->window_record("main");
    std::lock_guard lock(mock->mutex);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
  }
  hidden();
  mock->sync([&] { record.config.on_menu("something-else"); });
  EXPECT_FALSE(mock->window_record("main")->visible);

  mock->post([&] { record.config.on_menu("quit"); });
  EXPECT_EQ(runner->exit_code(), 0);
}

TEST_F(TrayApp, BadgeAndTooltipFollowTheCounts) {
  start();
  ASSERT_TRUE(runner->ready());
  struct Case {
    uint32_t messages, notifications;
    std::string tooltip;
    bool badged;
  };
  for (const auto& c :
       std::vector<Case>{{1, 0, "QELT - 1 messages, 0 notifications", true},
                         {0, 5, "QELT - 0 messages, 5 notifications", true},
                         {3, 1, "QELT - 3 messages, 1 notifications", true},
                         {0, 0, "QELT", false},
                         {4294967295u, 0, "QELT - 4294967295 messages, 0 notifications", true}}) {
    SCOPED_TRACE(c.tooltip);
    auto answer =
        call("update_tray_badge", {{"unreadMessages", c.messages}, {"unreadNotifications", c.notifications}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, nullptr);
    auto record = tray_record();
    EXPECT_EQ(record.tooltip, c.tooltip);
    if (c.badged) {
      // The process-wide cache may have been filled by an earlier app in this binary: the tray shows
      // whatever it holds, and that is a badged icon.
      const auto& cached = BADGE_ICON_CACHE.get([] { return std::vector<uint8_t>{}; });
      ASSERT_FALSE(cached.empty());
      EXPECT_EQ(record.icon, *shell::decode_png(cached));
      EXPECT_EQ(pixel(record.icon, 25, 7), red);
    } else {
      EXPECT_EQ(record.icon, icon);
    }
  }
}

TEST_F(TrayApp, BadgeUpdatesInFlightEndOnTheLastOneSent) {
  start();
  ASSERT_TRUE(runner->ready());
  // Bursts of updates sent without waiting, as a page does when counts change fast: whichever worker
  // finishes last, the tray shows the counts of the last update sent, badge included.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    constexpr uint32_t kUpdates = 40;
    std::atomic<uint32_t> answered{0};
    for (uint32_t n = 1; n <= kUpdates; ++n) {
      // The last update of odd rounds clears the badge, so a stale icon would show too.
      uint32_t messages = (n == kUpdates && round % 2 == 1) ? 0 : n;
      app->invoke({"update_tray_badge", "main", {{"unreadMessages", messages}, {"unreadNotifications", 0}}},
                  [&](const shell::Result<shell::Json>&) { ++answered; });
    }
    while (answered < kUpdates) std::this_thread::yield();
    mock->sync([] {});
    auto record = tray_record();
    if (round % 2 == 1) {
      EXPECT_EQ(record.tooltip, "QELT");
      EXPECT_EQ(record.icon, icon);
    } else {
      EXPECT_EQ(record.tooltip, "QELT - 40 messages, 0 notifications");
      EXPECT_NE(record.icon, icon);
    }
  }
}

TEST_F(TrayApp, UpdateRefusesBadArgumentsButNeverFailsItself) {
  start();
  ASSERT_TRUE(runner->ready());
  struct Case {
    shell::Json args;
    std::string key;
  };
  for (const auto& c : std::vector<Case>{
           {{{"unreadNotifications", 1}}, "unreadMessages"},
           {{{"unreadMessages", -1}, {"unreadNotifications", 0}}, "unreadMessages"},
           {{{"unreadMessages", 1}, {"unreadNotifications", 4294967296}}, "unreadNotifications"},
           {{{"unreadMessages", "2"}, {"unreadNotifications", 0}}, "unreadMessages"}}) {
    SCOPED_TRACE(c.args.dump());
    auto answer = call("update_tray_badge", c.args);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr(c.key));
    EXPECT_EQ(tray_record().tooltip, "QELT");
  }
  // Without a tray the command still answers null.
  mock->sync([&] { release_tray(*app); });
  auto answer = call("update_tray_badge", {{"unreadMessages", 2}, {"unreadNotifications", 0}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, nullptr);
}

TEST_F(TrayApp, NotificationsPassTitleAndBodyUnchanged) {
  start();
  ASSERT_TRUE(runner->ready());
  for (auto [title, body] : std::vector<std::pair<std::string, std::string>>{
           {"alice", "  <b>hi</b> "}, {"alice", "  <b>hi</b> "}, {"bob", ""}}) {
    auto answer = call("show_notification", {{"title", title}, {"body", body}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, nullptr);
  }
  {
    std::lock_guard lock(mock->mutex);
    ASSERT_EQ(mock->notifications.size(), 3u);  // repeats are not merged
    EXPECT_EQ(mock->notifications[0].app_name, "QELT");
    EXPECT_EQ(mock->notifications[1].body, "  <b>hi</b> ");
    EXPECT_EQ(mock->notifications[2].title, "bob");
    EXPECT_EQ(mock->notifications[2].body, "");
    EXPECT_FALSE(mock->notifications[2].icon);
    mock->fail_notify = "Notifications are disabled";
  }
  auto failed = call("show_notification", {{"title", "t"}, {"body", "b"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Notifications are disabled");
  auto missing = call("show_notification", {{"title", "t"}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("body"));
}

}  // namespace
}  // namespace tray
