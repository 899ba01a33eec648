/*
 * Tests for deep-link forwarding and the single-instance hand-over. The ProtocolApp fixture builds
 * an app around SingleInstancePlugin with on_second_launch as its callback and, optionally, a
 * hidden main window. It imitates a second launch by calling on_second_launch through the mock,
 * then finds forwarded links by scanning the scripts run in main's page for the "deep-link" event.
 * Other tests check instance_name, the bounds of the launch-message codec, and
 * claim_single_instance inside a private temporary folder, where the result kind is primary,
 * handed_over or standalone.
 */
#include "protocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "plugins/single_instance.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "test_support.hpp"

namespace protocol {
namespace {

using shell::plugins::InstanceClaim;
using ::testing::HasSubstr;

struct ProtocolApp : ::testing::Test {
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  // before_run runs after build and before the runner starts. A link handled there therefore
  // arrives before any page could listen. page_listens decides whether listen() is called once
  // start-up is done.
  void start(bool with_main = true, std::shared_ptr<shell::plugins::InstanceEndpoint> endpoint = nullptr,
             bool page_listens = true, const std::function<void(shell::App&)>& before_run = {}) {
    auto backend = shell::make_mock_backend();
    // mock points into the backend that is moved into the builder below. It is kept only so the
    // tests can inspect and drive that backend.
    mock = backend.get();
    shell::Builder builder(std::move(backend));
    builder.plugin(
        std::make_unique<shell::plugins::SingleInstancePlugin>(std::move(endpoint), on_second_launch));
    shell::Context context;
    if (with_main) {
      shell::WindowConfig main;
      main.label = "main";
      main.url = "index.html";
      main.visible = false;  // closed to the tray
      main.focus = false;
      context.windows = {main};
    }
    // This capability lets the main window use event:listen. Without it, listen() below would be
    // refused.
    context.capabilities = {{"main", {"main"}, {"event:listen"}}};
    app = builder.build(std::move(context));
    if (before_run) before_run(*app);
    runner = std::make_unique<shell::MockRunner>(*app);
    ASSERT_TRUE(runner->ready()) << runner->ready_error();
    // Listening needs a main window, so it is skipped when there is none or when a test wants to
    // listen later.
    if (with_main && page_listens) listen();
  }
  // The main window's page starts listening for links, as the web UI does once it has loaded.
  void listen() {
    ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", "main", {{"event", "deep-link"}, {"handler", 1}}}));
  }
  // Only scripts that carry the quoted "deep-link" event name count, so other page scripts are
  // left out.
  std::vector<std::string> deep_links() {
    std::vector<std::string> links;
    for (const auto& script : scripts())
      if (script.find("\"deep-link\"") != std::string::npos) links.push_back(script);
    return links;
  }
  void TearDown() override {
    // If start never built an app, there is nothing to shut down.
    if (!app) return;
    app->exit(0);
    runner->exit_code();
  }
  void launch(const std::vector<std::string>& args) {
    // The second launch always reports "/somewhere" as its working directory, because these tests
    // never check that value.
    mock->sync([&] { on_second_launch(*app, args, "/somewhere"); });
  }
  std::vector<std::string> scripts() { return shell::testing::page_scripts(*mock, "main"); }
  // The pair is (shown, focused).
  std::pair<bool, bool> main_state() { return shell::testing::shown_and_focused(*mock, "main"); }
};

// The main window starts hidden and unfocused. A launch with only the program name shows and
// focuses it, and sends the page nothing.
TEST_F(ProtocolApp, SecondLaunchWithoutArgumentsOnlyBringsMainForward) {
  start();
  EXPECT_EQ(main_state(), std::pair(false, false));
  launch({"qelt-desktop"});
  EXPECT_EQ(main_state(), std::pair(true, true));
  EXPECT_TRUE(scripts().empty());
}

// Only argv[1] is forwarded, byte for byte, even when it is not a URL. Later arguments are
// dropped, and each launch adds exactly one script.
TEST_F(ProtocolApp, ArgumentOneIsForwardedOnceAndUnchanged) {
  start();
  for (std::string link : {"qelt://open/messages/42", "not a url at all"}) {
    SCOPED_TRACE(link);
    auto before = scripts().size();
    launch({"qelt-desktop", link, "ignored"});
    auto after = scripts();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_THAT(after.back(), HasSubstr("\"deep-link\",\"" + link + "\""));
    EXPECT_EQ(main_state(), std::pair(true, true));
  }
}

// page_listens is false, so both the start-up link and the handed-over link wait. Calling listen()
// then delivers them in order: shop first, then groups.
TEST_F(ProtocolApp, LinksReachAPageThatListensLaterOnceEachInOrder) {
  // The link this copy started with, then one handed over while the page is still loading.
  start(true, nullptr, false, [](shell::App& a) { handle_launch_link(a, "qelt://open/shop"); });
  launch({"qelt-desktop", "qelt://open/groups"});
  EXPECT_TRUE(deep_links().empty());
  listen();
  auto links = deep_links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_THAT(links[0], HasSubstr("\"qelt://open/shop\""));
  EXPECT_THAT(links[1], HasSubstr("\"qelt://open/groups\""));
  // Once heard, a link is not delivered again to a later listener.
  ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", "main", {{"event", "deep-link"}, {"handler", 2}}}));
  // The count stays at two after a second handler registers, so the links were not replayed to it.
  EXPECT_EQ(deep_links().size(), 2u);
}

TEST_F(ProtocolApp, WithoutMainNothingIsEmitted) {
  start(false);
  launch({"qelt-desktop", "qelt://x"});
  EXPECT_TRUE(app->window_labels().empty());
}

// A chosen folder adds a suffix to the identifier. "/tmp/./a" gives the same name as "/tmp/a", so
// the path is normalised before the suffix is made, and different folders give different names.
TEST(InstanceName, IsTheIdentifierUnlessADataFolderIsChosen) {
  EXPECT_EQ(instance_name(std::nullopt), "org.qelt.desktop");
  auto a = instance_name(std::filesystem::path("/tmp/a"));
  EXPECT_THAT(a, ::testing::StartsWith("org.qelt.desktop-"));
  EXPECT_EQ(a, instance_name(std::filesystem::path("/tmp/./a")));
  EXPECT_NE(a, instance_name(std::filesystem::path("/tmp/b")));
}

// Refused cases: text that is not JSON, args that is not an array, an array element that is not a
// string, a missing cwd, and a single argument kMaxLaunchMessage bytes long.
TEST(LaunchMessage, OnlyTheExpectedShapeWithinBoundsIsAccepted) {
  using shell::plugins::decode_launch_message;
  auto good =
      decode_launch_message(shell::plugins::encode_launch_message({{"qelt-desktop", "qelt://a"}, "/home"}));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->args, (std::vector<std::string>{"qelt-desktop", "qelt://a"}));
  EXPECT_EQ(good->cwd, "/home");
  for (const std::string& bad :
       {std::string("nonsense"), std::string(R"({"args":"x","cwd":"/"})"),
        std::string(R"({"args":[1],"cwd":"/"})"), std::string(R"({"args":[]})"),
        R"({"args":[")" + std::string(shell::plugins::kMaxLaunchMessage, 'a') + R"("],"cwd":"/"})"}) {
    // The trace keeps only the first 40 characters, because the last case is longer than
    // kMaxLaunchMessage.
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_FALSE(decode_launch_message(bad));
  }
  // Arguments that are not UTF-8 still travel (replaced), rather than stopping the hand-over.
  EXPECT_TRUE(decode_launch_message(shell::plugins::encode_launch_message({{"q", "\xff\xfe"}, "/"})));
}

struct RuntimeDir : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // Adding the process id and the test name keeps the folders of concurrent runs and of
    // different tests apart.
    dir = ::testing::TempDir() + "qelt-instance-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Mode 0700 matters: UnreachableOrUnsafeEndpointsStartAlone shows that a folder open to others
    // makes the claim fall back to standalone.
    chmod(dir.c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(RuntimeDir, ASecondClaimHandsOverToTheRunningCopy) {
  // A socket file left by a copy that crashed does not stop the next one.
  std::ofstream(dir + "/t.sock") << "stale";
  auto first = shell::plugins::claim_single_instance("t", {{"a"}, "/"}, dir);
  ASSERT_EQ(first.kind, InstanceClaim::primary) << first.warning;
  struct stat info {};
  ASSERT_EQ(stat((dir + "/t.sock").c_str(), &info), 0);
  // The socket file must have no group or other permission bits set.
  EXPECT_EQ(info.st_mode & 077, 0u);

  auto backend = shell::make_mock_backend();
  auto* mock = backend.get();
  std::promise<shell::plugins::LaunchMessage> got;
  shell::Builder builder(std::move(backend));
  builder.plugin(std::make_unique<shell::plugins::SingleInstancePlugin>(
      first.endpoint, [&](shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
        EXPECT_TRUE(app.backend().is_main_thread());
        got.set_value({args, cwd});
      }));
  auto app = builder.build({});
  shell::MockRunner runner(*app);
  ASSERT_TRUE(runner.ready());

  auto second =
      shell::plugins::claim_single_instance("t", {{"qelt-desktop", "qelt://open/messages/42"}, "/w"}, dir);
  EXPECT_EQ(second.kind, InstanceClaim::handed_over) << second.warning;
  // This blocks until the running copy's callback has received the handed-over message.
  auto message = got.get_future().get();
  EXPECT_EQ(message.args, (std::vector<std::string>{"qelt-desktop", "qelt://open/messages/42"}));
  EXPECT_EQ(message.cwd, "/w");
  (void)mock;
  app->exit(0);
  runner.exit_code();
}

TEST_F(RuntimeDir, ACopyLaunchedWhileTheFirstIsStillStartingHandsOverAtOnce) {
  auto first = shell::plugins::claim_single_instance("t", {{"a"}, "/"}, dir);
  ASSERT_EQ(first.kind, InstanceClaim::primary) << first.warning;
  std::promise<std::vector<std::string>> got;
  auto plugin = std::make_unique<shell::plugins::SingleInstancePlugin>(
      first.endpoint,
      [&](shell::App&, const std::vector<std::string>& args, const std::string&) { got.set_value(args); });

  // The first copy has made its plug-ins but not yet its windows (it may take seconds under load).
  auto started = std::chrono::steady_clock::now();
  // The plug-in exists but no app has been built yet. The claim must still return handed_over
  // within two seconds, and the message is delivered once the runner is ready.
  auto second = shell::plugins::claim_single_instance("t", {{"qelt-desktop", "qelt://open/shop"}, "/w"}, dir);
  EXPECT_EQ(second.kind, InstanceClaim::handed_over) << second.warning;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  shell::Builder builder(shell::make_mock_backend());
  builder.plugin(std::move(plugin));
  auto app = builder.build({});
  shell::MockRunner runner(*app);
  ASSERT_TRUE(runner.ready());
  auto future = got.get_future();
  // The wait is bounded at five seconds, so a lost message fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::string>{"qelt-desktop", "qelt://open/shop"}));
  app->exit(0);
  runner.exit_code();
}

// First, the lock is still held but the socket is gone, which gives standalone with a reach
// warning. Then, under another name, a world-writable folder gives standalone with a privacy
// warning.
TEST_F(RuntimeDir, UnreachableOrUnsafeEndpointsStartAlone) {
  auto first = shell::plugins::claim_single_instance("t", {{"a"}, "/"}, dir);
  ASSERT_EQ(first.kind, InstanceClaim::primary);
  std::filesystem::remove(dir + "/t.sock");  // the lock is held, but nobody listens
  auto second = shell::plugins::claim_single_instance("t", {{"a"}, "/"}, dir);
  EXPECT_EQ(second.kind, InstanceClaim::standalone);
  EXPECT_THAT(second.warning, HasSubstr("could not reach the running copy"));

  chmod(dir.c_str(), 0777);  // others could plant their own socket here
  // The name "u" is new, so the lock still held for "t" plays no part in this second check.
  auto open_dir = shell::plugins::claim_single_instance("u", {{"a"}, "/"}, dir);
  EXPECT_EQ(open_dir.kind, InstanceClaim::standalone);
  EXPECT_THAT(open_dir.warning, HasSubstr("not a private folder"));
  // This puts back the mode that SetUp gave the folder.
  chmod(dir.c_str(), 0700);
}

}  // namespace
}  // namespace protocol
