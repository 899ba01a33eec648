/*
 * Drives a whole App over the mock backend: command dispatch and argument decoding, refusal of bad
 * IPC, per-window capability grants, event delivery, close handling, asset serving with its
 * content policy and nonce, navigation and browser opening, capture grants, and failures while
 * building. `AppFixture::start` builds an app with two host commands and a close handler that
 * hides instead of closing. `send` wraps a command as IPC from a named window. Tests call
 * `mock->sync` to run a task on the main thread and wait for it before reading what the app posted
 * there.
 */
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The index page carries the nonce placeholder that serving replaces; toast-overlay.html backs the
// hidden second window.
struct AppFixture : ::testing::Test {
  std::shared_ptr<testing::OwnedAssets> assets = testing::make_assets({
      {"/index.html", "<html><script nonce=\"__QELT_NONCE__\" src=\"/a.js\"></script></html>"},
      {"/toast-overlay.html", "<html>overlay</html>"},
      {"/assets/a.js", "console.log(1)"},
  });
  // `mock` points into the backend that `app` owns after build, so it stays usable only while
  // `app` lives.
  MockBackend* mock = nullptr;
  std::unique_ptr<App> app;
  std::unique_ptr<MockRunner> runner;
  int body_runs = 0;

  Context context() {
    Context c;
    c.identity = {"Demo", "1.2.3", "org.example.demo", "demo", "A demo"};
    c.windows = {{.label = "main", .url = "index.html", .title = "Demo"},
                 {.label = "toast-overlay", .url = "toast-overlay.html", .visible = false}};
    c.assets = assets->table;
    // style-src allows inline styles; HtmlCarriesAFreshNonceInThePolicy checks that no nonce is
    // added there.
    c.content_policy = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};
    // main may call set_session and count, while the overlay may only listen and unlisten, so host
    // and plugin commands are both granted per window.
    c.capabilities = {{"main",
                       {"main"},
                       {"event:listen", "event:unlisten", "window:hide", "window:is_visible", "host:set_session",
                        "host:count"}},
                      {"overlay", {"toast-overlay"}, {"event:listen", "event:unlisten"}}};
    return c;
  }

  // The mock pointer is taken before the backend moves into the Builder; `extra` runs after the
  // fixture's own handlers are added and before build.
  void start(const std::function<void(Builder&)>& extra = {}) {
    auto backend = make_mock_backend();
    mock = backend.get();
    Builder builder(std::move(backend));
    // Counts each run of its body, which lets tests prove a refused request never reached it.
    builder.invoke_handler({{"set_session", [this](App&, const Invocation& call) -> Result<Json> {
                               auto id = decode_arg<std::string>(call, "sessionId");
                               if (!id) return fail(id.error());
                               ++body_runs;
                               return Json(nullptr);
                             }},
                            {"count", [](App&, const Invocation& call) -> Result<Json> {
                               auto n = decode_arg<uint32_t>(call, "n");
                               if (!n) return fail(n.error());
                               return Json(*n + 1);
                             }}});
    // Every close request is cancelled and the window hidden instead.
    builder.on_window_event([](App& a, WindowEvent& e) {
      if (e.kind != WindowEventKind::close_requested) return;
      e.prevent_close = true;
      if (auto* w = a.window(e.label)) w->hide();
    });
    if (extra) extra(builder);
    app = builder.build(context());
    runner = std::make_unique<MockRunner>(*app);
  }

  HttpResponse send(const std::string& window, std::string command, std::string body = "{}") {
    return testing::send(*app, *mock, testing::ipc(*app, window, std::move(command), std::move(body)));
  }
};

// Names match case-sensitively. An unknown host command answers "not found", while an unknown
// plugin command is refused by the capability check, which names it as plugin.command.
TEST_F(AppFixture, DispatchesExactNamesOnly) {
  start();
  struct Case { std::string command, body; int status; std::string answer; };
  for (const auto& c : std::vector<Case>{
           {"count", R"({"n":41})", 200, "42"},
           {"Count", R"({"n":41})", 400, "command Count not found"},
           {"nope", "{}", 400, "command nope not found"},
           {"plugin:nope|x", "{}", 400, "nope.x not allowed on window \"main\""},
       }) {
    SCOPED_TRACE(c.command);
    auto r = send("main", c.command, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
  }
}

// A null value counts as missing; 4294967296 is 2^32, one past uint32_t's range; -1 and 1.5 fail
// their own checks. Each answer is the shared argument_error text naming the command and key.
TEST_F(AppFixture, ArgumentErrorsNameKeyAndCommandBeforeTheBodyRuns) {
  start();
  struct Case { std::string command, body, reason; };
  for (const auto& c : std::vector<Case>{
           {"set_session", "{}", "missing required key sessionId"},
           {"set_session", R"({"sessionId":null})", "missing required key sessionId"},
           {"set_session", R"({"sessionId":7})", "expected a string"},
           {"count", R"({"n":-1})", "expected a non-negative integer"},
           {"count", R"({"n":1.5})", "expected an integer"},
           {"count", R"({"n":4294967296})", "integer out of range"},
       }) {
    SCOPED_TRACE(c.body);
    auto r = send("main", c.command, c.body);
    EXPECT_EQ(r.status, 400);
    auto key = c.command == "count" ? "n" : "sessionId";
    EXPECT_EQ(r.body, argument_error(c.command, key, c.reason));
  }
  // Each decode fails before ++body_runs, so the count stays at zero.
  EXPECT_EQ(body_runs, 0);
}

// Each case changes one field of a request that succeeds unaltered (the last two checks), so every
// refusal comes from that single change.
TEST_F(AppFixture, RefusesHostileIpcBeforeAnythingRuns) {
  start();
  auto good = testing::ipc(*app, "main", "set_session", R"({"sessionId":"s"})");
  struct Case { std::string name; IpcRequest request; int status; };
  auto with = [&](auto change) { auto r = good; change(r); return r; };
  for (auto& c : std::vector<Case>{
           {"other origin", with([](IpcRequest& r) { r.origin = "https://evil.example"; }), 403},
           {"no origin", with([](IpcRequest& r) { r.origin.clear(); }), 403},
           {"origin with a path", with([](IpcRequest& r) { r.origin = "app://localhost.evil"; }), 403},
           {"no key (an iframe)", with([](IpcRequest& r) { r.invoke_key.clear(); }), 403},
           {"another window's key", with([&](IpcRequest& r) { r.invoke_key = app->invoke_key("toast-overlay"); }), 403},
           {"not JSON", with([](IpcRequest& r) { r.body = "{sessionId:"; }), 400},
           {"not an object", with([](IpcRequest& r) { r.body = "[\"s\"]"; }), 400},
           {"oversized", with([](IpcRequest& r) { r.body = std::string(33 * 1024 * 1024, ' '); }), 413},
           {"nested too deeply", with([](IpcRequest& r) {
              // The body is valid JSON whose 100000 nested arrays sit beside a valid sessionId, so
              // the 400 is for depth alone.
              r.body = R"({"sessionId":"s","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
            }), 400},
       }) {
    SCOPED_TRACE(c.name);
    auto r = testing::send(*app, *mock, c.request);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(body_runs, 0);
  // The unaltered request still passes and runs the body once.
  EXPECT_EQ(testing::send(*app, *mock, good).status, 200);
  EXPECT_EQ(body_runs, 1);
}

// The overlay may listen but not hide main: the refusal is a 400 with the capability message, and
// main stays visible.
TEST_F(AppFixture, CapabilitiesGatePluginCommandsPerWindow) {
  start();
  EXPECT_EQ(send("toast-overlay", "plugin:event|listen", R"({"event":"new-toast","handler":1})").status, 200);
  auto refused = send("toast-overlay", "plugin:window|hide", R"({"label":"main"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "window.hide not allowed on window \"toast-overlay\"");
  EXPECT_TRUE(mock->window_record("main")->visible);
  // Host commands are granted like any other: the overlay has no grant for "count", main has.
  auto host_refused = send("toast-overlay", "count", R"({"n":1})");
  EXPECT_EQ(host_refused.status, 400);
  EXPECT_EQ(host_refused.body, "count not allowed on window \"toast-overlay\"");
  EXPECT_EQ(send("main", "count", R"({"n":1})").body, "2");
  EXPECT_EQ(send("main", "plugin:window|hide", "{}").status, 200);
  EXPECT_FALSE(mock->window_record("main")->visible);
  EXPECT_EQ(send("main", "plugin:window|is_visible", "{}").body, "false");
}

// Only the overlay listens, so new-toast reaches it as one dispatched script, while ptt-down,
// which no window listens for, reaches none.
TEST_F(AppFixture, EventsReachOnlyListeningWindows) {
  start();
  send("toast-overlay", "plugin:event|listen", R"({"event":"new-toast","handler":3})");
  app->emit("new-toast", Json{{"id", "1"}});
  app->emit("ptt-down", nullptr);
  mock->sync([] {});
  auto overlay = mock->window_record("toast-overlay");
  ASSERT_EQ(overlay->scripts.size(), 1u);
  EXPECT_THAT(overlay->scripts[0], HasSubstr(R"(dispatch("new-toast",{"id":"1"}))"));
  EXPECT_TRUE(mock->window_record("main")->scripts.empty());

  // Unlisten takes the handler number given to listen as eventId; after it, new-toast adds no
  // script.
  send("toast-overlay", "plugin:event|unlisten", R"({"event":"new-toast","eventId":3})");
  app->emit("new-toast", nullptr);
  mock->sync([] {});
  EXPECT_EQ(overlay->scripts.size(), 1u);
}

// The fixture's handler prevents the close, so main ends up hidden, yet app->window still finds it
// on the main thread.
TEST_F(AppFixture, CloseRequestHidesAndKeepsTheWindow) {
  start();
  EXPECT_TRUE(mock->request_close("main"));
  auto main = mock->window_record("main");
  EXPECT_FALSE(main->visible);
  mock->sync([&] { EXPECT_NE(app->window("main"), nullptr); });
}

// Unknown paths, dot segments that climb above the root, an encoded slash and an encoded NUL all
// fall back to index.html with 200; a query string is dropped and dot segments inside the root
// resolve.
TEST_F(AppFixture, ServesAssetsWithFallbackAndPolicy) {
  start();
  struct Case { std::string path, want_key; };
  for (const auto& c : std::vector<Case>{
           {"/", "/index.html"},
           {"/chats/42", "/index.html"},
           {"/toast-overlay.html", "/toast-overlay.html"},
           {"/assets/a.js?v=1", "/assets/a.js"},
           {"/assets/../assets/./a.js", "/assets/a.js"},
           {"/../../etc/passwd", "/index.html"},
           {"/assets%2Fa.js", "/index.html"},
           {"/assets/a.js%00", "/index.html"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = app->serve_asset(c.path);
    EXPECT_EQ(r.status, 200);
    auto want = *assets->table->get(c.want_key);
    // index.html never matches its stored bytes, since serving swaps the placeholder for a nonce.
    if (c.want_key == "/index.html") {
      EXPECT_THAT(r.body, StartsWith("<html><script nonce=\""));
      EXPECT_THAT(r.body, ::testing::Not(HasSubstr("__QELT_NONCE__")));
    } else {
      EXPECT_EQ(r.body, want);
    }
  }
}

TEST_F(AppFixture, HtmlCarriesAFreshNonceInThePolicy) {
  start();
  auto header = [](const HttpResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return std::string{};
  };
  auto first = app->serve_asset("/index.html");
  auto second = app->serve_asset("/index.html");
  EXPECT_EQ(header(first, "Content-Type"), "text/html; charset=utf-8");
  auto policy = header(first, "Content-Security-Policy");
  // The nonce is read from the served page and must appear as 'nonce-…' in the same response's
  // policy.
  auto at = first.body.find("nonce=\"") + 7;
  auto nonce = first.body.substr(at, first.body.find('"', at) - at);
  EXPECT_GE(nonce.size(), 22u);  // 128 bits in base64
  EXPECT_THAT(policy, HasSubstr("script-src 'self' 'sha256-"));
  EXPECT_THAT(policy, HasSubstr("'nonce-" + nonce + "'"));
  EXPECT_THAT(policy, HasSubstr("style-src 'self' 'unsafe-inline'"));
  // Under CSP a nonce beside 'unsafe-inline' turns 'unsafe-inline' off, so style-src must not get
  // one.
  EXPECT_THAT(policy, ::testing::Not(HasSubstr("style-src 'self' 'unsafe-inline' 'nonce")));
  EXPECT_NE(policy, header(second, "Content-Security-Policy"));
  // Any file the page could open as a document (an SVG, a script as text) carries the policy too,
  // without a nonce, as do workers started from a script.
  auto script_policy = header(app->serve_asset("/assets/a.js"), "Content-Security-Policy");
  EXPECT_THAT(script_policy, StartsWith("default-src 'self'; script-src 'self' 'sha256-"));
  EXPECT_THAT(script_policy, ::testing::Not(HasSubstr("'nonce-")));
}

TEST_F(AppFixture, KeepsTheMainWindowOnItsOwnOrigin) {
  start();
  mock->sync([&] {
    EXPECT_TRUE(app->allow_navigation("main", "app://localhost/index.html", false));
    EXPECT_FALSE(app->allow_navigation("main", "https://example.com/", true));
    EXPECT_FALSE(app->allow_navigation("main", "file:///etc/passwd", true));
    EXPECT_FALSE(app->allow_navigation("main", "app://localhost.evil/", true));
  });
  EXPECT_EQ(mock->opened_urls, std::vector<std::string>{"https://example.com/"});
}

// Of ten clicked links in a row only the first three open. The mailto that follows is refused as
// well, since the limit is spent. After 1.1 s the window has passed and the same mailto opens,
// showing mailto is a scheme the browser may get.
TEST_F(AppFixture, OpensTheBrowserOnlyForClicksAndAFewASecond) {
  start();
  mock->sync([&] {
    // A script (no click) never opens anything.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(app->allow_navigation("main", "https://example.com/script", false));
    // A loop that somehow carries a click opens a few, then nothing more.
    for (int i = 0; i < 10; ++i)
      EXPECT_FALSE(app->allow_navigation("main", "https://example.com/" + std::to_string(i), true));
    EXPECT_FALSE(app->allow_navigation("main", "mailto:someone@example.com", true));
  });
  EXPECT_EQ(mock->opened_urls,
            (std::vector<std::string>{"https://example.com/0", "https://example.com/1", "https://example.com/2"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  mock->sync([&] { app->allow_navigation("main", "mailto:someone@example.com", true); });
  EXPECT_EQ(mock->opened_urls.back(), "mailto:someone@example.com");
}

// Grants are per window and per name. With two names held, closing one keeps the grant, closing
// the same name twice does no harm, and capture stops only when the last name closes. device_info
// follows camera_microphone, and other is refused throughout.
TEST_F(AppFixture, CaptureIsGrantedOnlyWhileAWindowHoldsItOpen) {
  start();
  using enum PermissionKind;
  auto allowed = [&](const std::string& label, PermissionKind kind) {
    bool answer = false;
    mock->sync([&] { answer = app->allow_permission(label, kind); });
    return answer;
  };
  EXPECT_FALSE(allowed("main", camera_microphone));
  EXPECT_FALSE(allowed("main", device_info));
  app->open_capture("main", "call");
  app->open_capture("main", "recording");
  EXPECT_TRUE(allowed("main", camera_microphone));
  EXPECT_TRUE(allowed("main", device_info));
  EXPECT_FALSE(allowed("main", other)) << "geolocation, notifications, pointer lock: never";
  EXPECT_FALSE(allowed("toast-overlay", camera_microphone)) << "a grant is the window's own";
  app->close_capture("main", "call");
  EXPECT_TRUE(allowed("main", camera_microphone)) << "the recording still runs";
  // Lets any stop posted to the main thread run before capture_stops is read.
  mock->sync([] {});
  EXPECT_EQ(mock->window_record("main")->capture_stops, 0) << "the recording's capture keeps running";
  app->close_capture("main", "recording");
  app->close_capture("main", "recording");
  EXPECT_FALSE(allowed("main", camera_microphone));
  EXPECT_EQ(mock->window_record("main")->capture_stops, 1) << "running capture ends with the grant";
}

// A failing setup step keeps the runner from becoming ready, exits with 1 and hands its message to
// the backend as ready_error.
TEST_F(AppFixture, SetupFailureStopsTheApp) {
  auto backend = make_mock_backend();
  auto* m = backend.get();
  auto failing = Builder(std::move(backend)).setup([](App&) -> Status { return fail("no tray"); }).build(context());
  MockRunner r(*failing);
  EXPECT_FALSE(r.ready());
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(m->ready_error, "no tray");
}

// The builder's exception comes back out of build_on_large_stack as the same std::runtime_error.
TEST(LargeStack, RunsTheBuilderAndPassesFailuresOn) {
  auto made = build_on_large_stack([] {
    // volatile keeps the 6 MiB array from being optimised away, so the stack really has to hold
    // it.
    volatile char big[6 * 1024 * 1024];  // more than a default-sized thread would allow
    big[0] = 1;
    Context c;
    c.identity.product_name = big[0] == 1 ? "ok" : "no";
    return c;
  });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->identity.product_name, "ok");
  EXPECT_THROW((void)build_on_large_stack([]() -> Context { throw std::runtime_error("boom"); }),
               std::runtime_error);
}

// Empty input means the root, repeated slashes collapse, ".." stops at the root, %20 decodes to a
// space and a fragment is dropped. Encoded slashes or backslashes, a raw backslash, NUL, and
// malformed or cut-off escapes answer something not starting with "/";
// ServesAssetsWithFallbackAndPolicy shows such paths falling back to index.html.
TEST(AssetPath, NormalisesWithoutEscapingTheRoot) {
  struct Case { std::string_view in, want; };
  for (auto [in, want] : std::vector<Case>{
           {"/", "/"},
           {"", "/"},
           {"/index.html", "/index.html"},
           {"//assets///x.js", "/assets/x.js"},
           {"/a/b/../c", "/a/c"},
           {"/../../x", "/x"},
           {"/wuzz/audio/Flack%204.mp3", "/wuzz/audio/Flack 4.mp3"},
           {"/x.js#frag", "/x.js"},
       }) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalise_asset_path(in), want);
  }
  for (auto bad : {"/a%2Fb", "/a%5cb", "/a\\b", "/a%00", "/a%zz", "/a%2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(normalise_asset_path(bad), ::testing::Not(StartsWith("/")));
  }
}

// Extensions match regardless of case (main.JS). A dot in a folder name is not an extension, so a
// file without one gets application/octet-stream.
TEST(ContentType, FollowsTheExtension) {
  struct Case { std::string_view key, type; };
  for (auto [key, type] : std::vector<Case>{{"/index.html", "text/html; charset=utf-8"},
                                            {"/assets/main.JS", "text/javascript; charset=utf-8"},
                                            {"/fonts/x.ttf", "font/ttf"},
                                            {"/wuzz/hit-1.ogg", "audio/ogg"},
                                            {"/a.dir/noext", "application/octet-stream"}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(content_type_for(key), type);
  }
}

}  // namespace
}  // namespace shell
