/*
 * Exercises open_chat_from_toast with the host's real command table and capabilities, on a mock
 * backend where main starts hidden and unfocused. SetUp manages an OverlayState, starts a
 * MockRunner and registers a deep-link listener on main. Helpers then read main's evaluated
 * scripts and its shown and focused state. Tests check that only the toast-overlay window may send
 * the command, that anything but a well-formed chat id is refused with no effect on main, and that
 * a valid id shows, focuses and navigates main exactly once.
 */
#include "commands_toast.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/capability.hpp"
#include "lib.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "test_support.hpp"
#include "toast_overlay.hpp"

namespace commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The host's real command table and grants; "main" starts closed to the tray.
struct ToastChatApp : ::testing::Test {
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  void SetUp() override {
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    shell::Builder builder(std::move(backend));
    builder.invoke_handler(lib::command_table()).manage(std::make_shared<toast_overlay::OverlayState>());
    shell::Context context;
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.visible = false;
    main.focus = false;
    context.windows = {main};
    context.capabilities = context::capabilities();
    app = builder.build(std::move(context));
    runner = std::make_unique<shell::MockRunner>(*app);
    ASSERT_TRUE(runner->ready()) << runner->ready_error();
    // Registers a deep-link listener on main; the tests expect the dispatch script to reach main's
    // page.
    ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", "main", {{"event", "deep-link"}, {"handler", 1}}}));
  }
  void TearDown() override {
    app->exit(0);
    runner->exit_code();
  }

  shell::Result<shell::Json> open(const std::string& window, shell::Json args) {
    return app->invoke_sync({kOpenChatFromToast, window, std::move(args)});
  }
  std::vector<std::string> main_scripts() { return shell::testing::page_scripts(*mock, "main"); }
  std::pair<bool, bool> main_state() { return shell::testing::shown_and_focused(*mock, "main"); }
};

// The link is placed raw between double quotes, and the dispatch runs only if the internals object
// exists on the page.
std::string deep_link_script(const std::string& link) {
  return "window.__QELT_INTERNALS__&&window.__QELT_INTERNALS__.dispatch(\"deep-link\",\"" + link + "\")";
}

TEST_F(ToastChatApp, OverlayBringsMainForwardOnTheChatOnce) {
  auto opened = open("toast-overlay", {{"chatId", "42"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());
  // main goes from hidden and unfocused to both shown and focused.
  EXPECT_EQ(main_state(), std::pair(true, true));
  EXPECT_THAT(main_scripts(), ElementsAre(deep_link_script("qelt://open/messages/42")));
}

TEST_F(ToastChatApp, OnlyTheOverlayMaySendIt) {
  // Any window but toast-overlay, including an empty label, gets the exact refusal for both
  // commands. Every refused call leaves main untouched.
  for (std::string window : {"main", "other", ""}) {
    SCOPED_TRACE(window);
    auto refused = open(window, {{"chatId", "42"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "open_chat_from_toast not allowed on window \"" + window + "\"");
    auto taken = app->invoke_sync({"take_unheard_toasts", window, shell::Json::object()});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "take_unheard_toasts not allowed on window \"" + window + "\"");
  }
  EXPECT_TRUE(app->invoke_sync({"take_unheard_toasts", "toast-overlay", shell::Json::object()}));
  // Through the plug-in route the name is no grant either.
  EXPECT_FALSE(app->invoke_sync({"plugin:host|open_chat_from_toast", "main", {{"chatId", "42"}}}));
  EXPECT_EQ(main_state(), std::pair(false, false));
  EXPECT_THAT(main_scripts(), IsEmpty());
  // Each window has its own grants: main may still hide the overlay.
  EXPECT_TRUE(app->invoke_sync({"hide_toast_overlay", "main", shell::Json::object()}));
}

TEST_F(ToastChatApp, RefusesAnythingButAChatId) {
  // Refused inputs include non-strings, empty, zero, a leading zero, signs, spaces, hex, path and
  // link text, and numbers past 18446744073709551615, the largest unsigned 64-bit value.
  for (const shell::Json& bad : std::vector<shell::Json>{shell::Json::object(),
                                                         {{"chatId", nullptr}},
                                                         {{"chatId", 42}},
                                                         {{"chatId", ""}},
                                                         {{"chatId", "0"}},
                                                         {{"chatId", "042"}},
                                                         {{"chatId", "-1"}},
                                                         {{"chatId", "+1"}},
                                                         {{"chatId", "4 2"}},
                                                         {{"chatId", "42 "}},
                                                         {{"chatId", "0x2a"}},
                                                         {{"chatId", "42/../../settings"}},
                                                         {{"chatId", "qelt://open/settings"}},
                                                         {{"chatId", "18446744073709551616"}},
                                                         {{"chatId", "99999999999999999999"}},
                                                         {{"chatId", "123456789012345678901"}},
                                                         {{"chatId", "\xd9\xa4\xd9\xa2"}}}) {
    SCOPED_TRACE(bad.dump());
    auto refused = open("toast-overlay", bad);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("`chatId` for command `open_chat_from_toast`"));
  }
  // None of the refusals shows or focuses main or runs a script on it.
  EXPECT_EQ(main_state(), std::pair(false, false));
  EXPECT_THAT(main_scripts(), IsEmpty());
}

TEST(ChatId, AcceptsEveryDecimalIdUpToTheLargest) {
  // The upper bound accepted is exactly 18446744073709551615, the largest unsigned 64-bit value;
  // one more is refused above.
  for (auto id : {"1", "42", "9223372036854775807", "10000000000000000000", "18446744073709551615"}) {
    EXPECT_TRUE(is_chat_id(id)) << id;
  }
  EXPECT_EQ(chat_link("7"), "qelt://open/messages/7");
}

}  // namespace
}  // namespace commands
