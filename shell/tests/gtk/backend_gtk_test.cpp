// The GTK backend with real windows and web views, against a recording request handler.
// Runs under: xvfb-run -a dbus-run-session -- shell_gtk_tests
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "shell/gtk_backend.hpp"

namespace shell {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::Not;

constexpr const char* kPolicy = "default-src 'self' ipc: app:; script-src 'self' 'unsafe-inline'";

// Each page gets this before its own scripts: a per-window key, and a helper that reports to the host.
std::string init_script(const std::string& key) {
  return "window.__key = '" + key +
         "';\n"
         "window.report = (command, value) => fetch('ipc://localhost/' + command + '?k=' + window.__key,"
         " {method: 'POST', body: JSON.stringify(value)});\n";
}

std::string page(const std::string& script, const std::string& body = "") {
  return "<!doctype html><html><head><script>" + script + "</script></head><body>" + body + "</body></html>";
}

class RecordingHandler : public RequestHandler {
 public:
  std::map<std::string, std::string> pages;  // path -> HTML
  std::vector<IpcRequest> commands;
  std::vector<std::pair<std::string, std::string>> navigations;
  std::vector<std::string> clicked_navigations;  // those a user gesture started
  std::vector<PermissionKind> permissions;
  bool capture = false;  // what allow_permission answers
  std::vector<std::pair<std::string, WindowEventKind>> events;
  std::function<bool(const std::string&)> allow = [](const std::string& uri) {
    return uri.starts_with("app://localhost/");
  };
  std::function<bool(const std::string&)> on_close = [](const std::string&) { return false; };
  std::vector<std::jthread> repliers;

  void reset() {
    repliers.clear();
    pages.clear();
    commands.clear();
    navigations.clear();
    clicked_navigations.clear();
    permissions.clear();
    capture = false;
    events.clear();
    on_close = [](const std::string&) { return false; };
  }

  const IpcRequest* command(const std::string& name) const {
    for (const auto& request : commands)
      if (request.command == name) return &request;
    return nullptr;
  }

  HttpResponse serve_asset(const std::string& path) override {
    auto it = pages.find(path);
    if (it == pages.end()) return {404, {{"Content-Type", "text/plain"}}, "missing " + path};
    std::string type = path.ends_with(".bin") ? "application/octet-stream" : "text/html; charset=utf-8";
    return {200, {{"Content-Type", type}, {"Content-Security-Policy", kPolicy}}, it->second};
  }

  // Answers from another thread, as the app's workers do: "fail" gets an error, "drop" nothing at all,
  // "size" the body's length, "bytes" three raw bytes, "split" the raw bytes it got as numbers, the
  // rest an echo.
  void handle_ipc(IpcRequest request, Responder respond) override {
    commands.push_back(request);
    if (request.command == "drop") return;
    if (request.command == "size") return respond({200, {}, std::to_string(request.body.size())});
    if (request.command == "split") {
      Json bytes = nullptr;
      if (request.bytes) bytes = std::vector<unsigned char>(request.bytes->begin(), request.bytes->end());
      return respond({200, {{"Content-Type", "application/json"}}, Json{{"text", request.body}, {"bytes", bytes}}.dump()});
    }
    if (request.command == "bytes")
      return respond({200, {{"Content-Type", "application/octet-stream"}}, std::string("\0\x01\xff", 3)});
    repliers.emplace_back([request, respond = std::move(respond)] {
      if (request.command == "fail")
        respond({400, {{"Content-Type", "text/plain"}}, "nope"});
      else
        respond({200, {{"Content-Type", "application/json"}}, "{\"echo\":" + request.body + "}"});
    });
  }

  bool window_event(const std::string& label, WindowEventKind kind) override {
    events.emplace_back(label, kind);
    return kind == WindowEventKind::close_requested && on_close(label);
  }

  bool allow_navigation(const std::string& label, const std::string& uri, bool user_gesture) override {
    navigations.emplace_back(label, uri);
    if (user_gesture) clicked_navigations.push_back(uri);
    return allow(uri);
  }

  bool allow_permission(const std::string&, PermissionKind kind) override {
    permissions.push_back(kind);
    return capture;
  }
};

struct Shared {
  std::filesystem::path data_dir;
  std::filesystem::path browser_log;  // what the stand-in browser was started with
  RecordingHandler handler;
  std::unique_ptr<Backend> backend;
};
Shared* shared = nullptr;

// One backend per process: GTK initialises once and a single web context owns the schemes.
class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    shared = new Shared;
    char* dir = g_dir_make_tmp("shell-gtk-XXXXXX", nullptr);
    shared->data_dir = dir;
    g_free(dir);
    install_stand_in_browser();
    shared->backend = make_gtk_backend();
    BackendOptions options{"Shell Test", "org.example.shelltest", "", shared->data_dir, {}, kPolicy};
    auto ok = shared->backend->init(shared->handler, options);
    ASSERT_TRUE(ok) << ok.error();
  }
  // Before GLib reads its folders: an https handler that records its arguments and environment.
  static void install_stand_in_browser() {
    auto xdg = shared->data_dir / "xdg";
    std::filesystem::create_directories(xdg / "data" / "applications");
    std::filesystem::create_directories(xdg / "config");
    shared->browser_log = xdg / "browser.log";
    auto script = xdg / "browser.sh";
    write(script, "#!/bin/sh\n{ echo \"url=$1\"; env; } > '" + shared->browser_log.string() +
                      ".part' && mv '" + shared->browser_log.string() + ".part' '" +
                      shared->browser_log.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    write(xdg / "data" / "applications" / "stand-in-browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + script.string() +
              " %u\nMimeType=x-scheme-handler/https;\n");
    write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n");
    g_setenv("XDG_DATA_HOME", (xdg / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), TRUE);
    g_unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");  // as on a desktop where nobody set it
    g_setenv("QELT_MOCK_CAPTURE_DEVICES", "1", TRUE);
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), nullptr)) << path;
  }

  void TearDown() override {
    shared->backend.reset();
    std::filesystem::remove_all(shared->data_dir);
    delete shared;
  }
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shared && shared->backend);
    handler().reset();
  }
  void TearDown() override {
    windows_.clear();
    wait_until([] { return false; }, 50);  // let the destroyed windows go
    handler().reset();
  }

  static RecordingHandler& handler() { return shared->handler; }
  static Backend& backend() { return *shared->backend; }

  // Spins the main loop until `done` or the timeout; a hung page fails the test instead of hanging it.
  static bool wait_until(const std::function<bool()>& done, guint timeout_ms = 10000) {
    bool expired = false;
    guint timer = g_timeout_add(
        timeout_ms,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return done();
  }

  static bool has_command(const std::string& name) { return handler().command(name) != nullptr; }

  PlatformWindow& open(const std::string& label, const std::string& url, const std::string& key,
                       WindowConfig config = {}) {
    config.label = label;
    config.url = url;
    config.title = label;
    config.size = {320, 240};
    auto made = backend().create_window(config, init_script(key));
    EXPECT_TRUE(made) << (made ? "" : made.error());
    windows_.push_back(std::move(*made));
    return *windows_.back();
  }

  static GtkWindow* toplevel(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title.c_str()) == 0)
        found = GTK_WINDOW(item->data);
    g_list_free(all);
    return found;
  }

  std::vector<std::unique_ptr<PlatformWindow>> windows_;
};

TEST_F(GtkBackendTest, ServesPagesUnderTheirPolicyAndCarriesCommandsBothWays) {
  handler().pages["/index.html"] = page(R"(
    (async () => {
      let evalBlocked = false;
      try { eval('1'); } catch (e) { evalBlocked = true; }
      const results = [];
      for (const command of ['plugin%3Awindow%7Chide', 'fail', 'drop']) {
        const response = await fetch('ipc://localhost/' + command + '?k=' + window.__key,
                                     {method: 'POST', body: JSON.stringify({n: 1})});
        results.push({status: response.status, type: response.headers.get('content-type'),
                      text: await response.text()});
      }
      const get = await fetch('ipc://localhost/by-get').then(r => r.status, () => 'error');
      const size = await fetch('ipc://localhost/size', {method: 'POST', body: 'x'.repeat(300000)})
                         .then(r => r.text());
      report('done', {evalBlocked, results, get, size});
    })();
  )");
  handler().pages["/second.html"] = page("report('second', {})");
  open("first", "index.html", "key-1");
  open("second", "/second.html", "key-2");
  ASSERT_TRUE(wait_until([] { return has_command("done") && has_command("second"); }));

  const IpcRequest* hide = handler().command("plugin:window|hide");
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->window, "first");
  EXPECT_EQ(hide->origin, "app://localhost");
  EXPECT_EQ(hide->invoke_key, "key-1");
  EXPECT_EQ(hide->body, R"({"n":1})");
  EXPECT_EQ(handler().command("second")->window, "second");
  EXPECT_EQ(handler().command("second")->invoke_key, "key-2");
  EXPECT_FALSE(has_command("by-get"));  // only POST reaches the handler

  auto done = Json::parse(handler().command("done")->body);
  EXPECT_EQ(done["evalBlocked"], true);  // the policy header is in force
  EXPECT_EQ(done["get"], 405);
  EXPECT_EQ(done["size"], "300000");
  EXPECT_EQ(done["results"], Json::parse(R"([
    {"status": 200, "type": "application/json", "text": "{\"echo\":{\"n\":1}}"},
    {"status": 400, "type": "text/plain", "text": "nope"},
    {"status": 500, "type": "text/plain; charset=utf-8", "text": "The command gave no reply"}])"));
}

// A command with raw bytes: the POST body is the argument text, whose length "b" names, then the bytes,
// which arrive as sent (any byte, line breaks included). A length that does not fit is refused.
TEST_F(GtkBackendTest, CarriesRawBytesBesideTheArguments) {
  handler().pages["/index.html"] = page(R"(
    (async () => {
      const text = new TextEncoder().encode('{"n":"\u00fc"}');
      const body = new Uint8Array([...text, 0, 10, 255, 13]);
      const results = [];
      for (const b of [String(text.length), '0', 'x', '99999999999', String(body.length + 1)]) {
        const response = await fetch('ipc://localhost/split?k=' + window.__key + '&b=' + b, {method: 'POST', body});
        results.push([response.status, await response.text()]);
      }
      report('raw', results);
    })();
  )");
  open("raw", "index.html", "key-r");
  ASSERT_TRUE(wait_until([] { return has_command("raw"); }));
  auto results = Json::parse(handler().command("raw")->body);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], Json::array({200, Json{{"text", "{\"n\":\"\u00fc\"}"}, {"bytes", {0, 10, 255, 13}}}.dump()}));
  EXPECT_EQ(Json::parse(results[1][1].get<std::string>())["text"], "");  // all of it is bytes
  EXPECT_EQ(Json::parse(results[1][1].get<std::string>())["bytes"].size(), 14u);
  EXPECT_EQ(results[2][0], 413);
  EXPECT_EQ(results[3][0], 413);
  EXPECT_EQ(results[4][0], 400);  // the body ends inside the argument text
  EXPECT_EQ(handler().commands.size(), 3u);  // the two accepted, and the report
}

TEST_F(GtkBackendTest, CrossOriginFrameIsRefusedAtTheSchemeWithoutTheInitScriptAndBeforeItsBodyIsRead) {
  // The frame tells its parent what it saw; the parent reports it. A Blob body is one this WebKit
  // cannot read without ending the process: refused before reading, the host lives on.
  handler().pages["/index.html"] = page(
      "addEventListener('message', (event) => report('frame-saw', event.data));",
      R"(<iframe sandbox="allow-scripts" srcdoc="<script>)"
      R"(const send = (body) => fetch('ipc://localhost/from-frame', {method: 'POST', body}).then(r => r.status, () => 'error');)"
      R"(Promise.all([send(JSON.stringify({key: typeof window.__key})), send(new Blob(['{}']))]))"
      R"(.then((statuses) => parent.postMessage({key: typeof window.__key, statuses}, '*'))</script>"></iframe>)");
  open("framed", "index.html", "key-f");
  ASSERT_TRUE(wait_until([] { return has_command("frame-saw"); }));
  EXPECT_FALSE(has_command("from-frame"));
  // The refusal carries the app's own origin in its CORS header, so the frame cannot even read it.
  EXPECT_EQ(handler().command("frame-saw")->body, R"({"key":"undefined","statuses":["error","error"]})");
}

// How a page's script API reaches the bridge: a "qelt:ipc" event out, "qelt:ipc-reply" with the
// header and "qelt:ipc-payload" with the payload back.
constexpr const char* kBridgeClient = R"(
    window.send = (command, key, body, id = Math.random()) => new Promise((resolve) => {
      addEventListener('qelt:ipc-reply', function on(event) {
        const head = JSON.parse(event.detail);
        if (head[0] !== id) return;
        removeEventListener('qelt:ipc-reply', on);
        addEventListener('qelt:ipc-payload', (event) => resolve([head[1], head[2], event.detail]), {once: true});
      });
      const detail = typeof body === 'string' ? JSON.stringify([id, command, key]) + '\n' + body : body;
      if (dispatchEvent(new CustomEvent('qelt:ipc', {detail, cancelable: true}))) resolve('not taken');
    });
)";

TEST_F(GtkBackendTest, CarriesCommandsOverTheBridgeWithTheSendingFramesOrigin) {
  std::string frame_script = "<script>" + std::string(kBridgeClient) + "send('from-frame', 'guessed', '{}')</script>";
  std::string frame;  // as a srcdoc attribute
  for (char c : frame_script) frame += c == '"' ? std::string("&quot;") : std::string(1, c == '\n' ? ' ' : c);
  handler().pages["/index.html"] =
      page(std::string(kBridgeClient) + R"(
    (async () => {
      const replies = [];
      for (const command of ['plugin:window|show', 'fail', 'drop', 'bytes'])
        replies.push(await send(command, window.__key, JSON.stringify({n: 2})));
      for (const detail of [{not: 'text'}, 'no header line', '5\n{}'])
        replies.push(dispatchEvent(new CustomEvent('qelt:ipc', {detail, cancelable: true})) ? 'not taken' : 'taken');
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qelt;
      report('channel', {replies, handlerInPage: typeof handler});
    })();
  )",
           R"(<iframe sandbox="allow-scripts" srcdoc=")" + frame + R"("></iframe>)");
  open("channel", "index.html", "key-m");
  ASSERT_TRUE(wait_until([] { return has_command("channel") && has_command("from-frame"); })) << [] {
    std::string seen;
    for (const auto& c : handler().commands) seen += c.command + " ";
    return seen;
  }();

  const IpcRequest* show = handler().command("plugin:window|show");
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->window, "channel");
  EXPECT_EQ(show->origin, "app://localhost");
  EXPECT_EQ(show->invoke_key, "key-m");
  EXPECT_EQ(show->body, R"({"n":2})");
  auto report = Json::parse(handler().command("channel")->body);
  EXPECT_EQ(report["handlerInPage"], "undefined");  // the handler is out of the page's own reach
  EXPECT_EQ(report["replies"], Json::parse(R"([
    [200, false, "{\"echo\":{\"n\":2}}"],
    [400, false, "nope"],
    [500, false, "The command gave no reply"],
    [200, true, "AAH/"],
    "not taken", "not taken", "not taken"])"));
  // A frame sends with its own origin (opaque here), which the app refuses, whatever key it guesses.
  const IpcRequest* framed = handler().command("from-frame");
  EXPECT_EQ(framed->window, "channel");
  EXPECT_EQ(framed->origin, "null");
  EXPECT_EQ(framed->invoke_key, "guessed");
}

TEST_F(GtkBackendTest, CloseRequestKeepsTheWindowAndScriptsStillRunWhileHidden) {
  handler().pages["/index.html"] = page("report('loaded', {})");
  PlatformWindow& window = open("closing", "index.html", "key-c");
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));
  handler().on_close = [&window](const std::string&) {
    window.hide();
    return true;
  };

  GtkWindow* gtk_window = toplevel("closing");
  ASSERT_NE(gtk_window, nullptr);
  gtk_window_close(gtk_window);
  ASSERT_TRUE(wait_until([] {
    return std::ranges::count(handler().events, std::pair<std::string, WindowEventKind>{
                                                    "closing", WindowEventKind::close_requested}) == 1;
  }));
  EXPECT_FALSE(window.is_visible());
  EXPECT_EQ(toplevel("closing"), gtk_window);
  EXPECT_THAT(handler().events,
              Not(Contains(std::pair<std::string, WindowEventKind>{"closing", WindowEventKind::destroyed})));

  window.evaluate_script("report('while-hidden', {hidden: document.hidden})");
  ASSERT_TRUE(wait_until([] { return has_command("while-hidden"); }));
  EXPECT_EQ(handler().command("while-hidden")->window, "closing");
}

TEST_F(GtkBackendTest, NavigationAwayIsAskedAndCancelled) {
  struct Case {
    const char* name;
    const char* script;
    const char* uri;
  };
  const std::vector<Case> cases{
      {"location", "location.href = 'https://example.com/away'", "https://example.com/away"},
      {"blank-link",
       "const a = document.createElement('a'); a.href = 'https://example.org/tab'; a.target = '_blank';"
       "document.body.appendChild(a); a.click();",
       "https://example.org/tab"},
      {"window-open", "window.open('https://example.net/popup')", "https://example.net/popup"},
  };
  handler().pages["/index.html"] = page("report('loaded', {})");
  PlatformWindow& window = open("nav", "index.html", "key-n");
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));
  GList* before = gtk_window_list_toplevels();
  guint toplevels = g_list_length(before);
  g_list_free(before);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.evaluate_script(c.script);
    std::string uri = c.uri;
    ASSERT_TRUE(wait_until([&] {
      return std::ranges::count(handler().navigations, std::pair<std::string, std::string>{"nav", uri}) > 0;
    }));
  }
  window.evaluate_script("report('still-here', {at: location.href})");
  ASSERT_TRUE(wait_until([] { return has_command("still-here"); }));
  EXPECT_EQ(handler().command("still-here")->body, R"({"at":"app://localhost/index.html"})");
  GList* after = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(after), toplevels);  // no page ever opens a window of its own
  g_list_free(after);
}

TEST_F(GtkBackendTest, OnlyAClickOpensALinkAndNothingIsDownloaded) {
  handler().pages["/index.html"] = page("report('loaded', {})",
                                        "<a id=go href='https://example.com/link' target=_blank "
                                        "style='position:fixed;inset:0;display:block'>go</a>");
  // A page whose own scripts navigate three ways as it loads: none of that is a click. (Scripts run
  // with evaluate_script count as gestures in WebKit, so the page starts these itself.)
  handler().pages["/scripted.html"] = page(
      "addEventListener('DOMContentLoaded', () => {"
      "  location.href = 'https://example.com/script';"
      "  window.open('https://example.com/open');"
      "  document.getElementById('go').click();"
      "  setTimeout(() => report('scripted', {}), 300);"
      "});",
      "<a id=go href='https://example.com/scripted-click' target=_blank>go</a>");
  handler().pages["/file.bin"] = "not for the disk";
  PlatformWindow& window = open("click", "index.html", "key-c");
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));

  // WebKit runs a script the UI process evaluates as if the user had acted: that stands in for a click
  // here (XTest clicks do not reach the page under Xvfb without a window manager).
  window.evaluate_script("document.getElementById('go').click()");
  ASSERT_TRUE(wait_until([] { return !handler().clicked_navigations.empty(); }));
  EXPECT_EQ(handler().clicked_navigations, std::vector<std::string>{"https://example.com/link"});

  open("scripted", "scripted.html", "key-s");
  ASSERT_TRUE(wait_until([] { return has_command("scripted"); }));
  // The popup blocker stops the two new windows before anyone is asked; the page's own navigation is
  // asked, without a gesture.
  EXPECT_THAT(handler().navigations,
              Contains(std::pair<std::string, std::string>{"scripted", "https://example.com/script"}));
  EXPECT_EQ(handler().clicked_navigations, std::vector<std::string>{"https://example.com/link"});

  // A download link (and a file WebKit cannot show) writes nothing.
  window.evaluate_script(
      "const d = document.createElement('a'); d.href = '/file.bin'; d.download = 'x.bin';"
      "document.body.appendChild(d); d.click(); setTimeout(() => report('after-download', {}), 500);");
  ASSERT_TRUE(wait_until([] { return has_command("after-download"); }));
  window.evaluate_script("location.href = '/file.bin'; ");
  wait_until([] { return false; }, 500);
  // Where WebKit would have saved them.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = downloads ? downloads : g_get_home_dir();
  for (const char* name : {"x.bin", "file.bin"}) EXPECT_FALSE(std::filesystem::exists(folder / name)) << folder / name;
  window.evaluate_script("report('still-here', {at: location.href})");
  ASSERT_TRUE(wait_until([] { return has_command("still-here"); }));
  EXPECT_EQ(handler().command("still-here")->body, R"({"at":"app://localhost/index.html"})");
}

TEST_F(GtkBackendTest, CaptureOnlyWhenTheAppGrantsItAndNoOtherPermission) {
  handler().pages["/index.html"] = page(
      "report('loaded', {});"
      "window.capture = (name) => navigator.mediaDevices.getUserMedia({audio: true, video: true})"
      "  .then((s) => { s.getTracks().forEach((t) => t.stop()); report(name, {ok: true}); },"
      "        (e) => report(name, {ok: false, error: e.name}));"
      "window.where = () => navigator.geolocation.getCurrentPosition(() => report('geo', {ok: true}),"
      "  (e) => report('geo', {ok: false, code: e.code}));"
      "window.notify = () => Notification.requestPermission().then((p) => report('notify', {p}));"
      "window.hold = (name) => navigator.mediaDevices.getUserMedia({audio: true, video: true}).then((s) => {"
      "  let left = s.getTracks().length;"
      "  s.getTracks().forEach((t) => t.addEventListener('ended', () => { if (--left === 0) report(name + '-ended', {}); }));"
      "  report(name, {tracks: left}); }, (e) => report(name, {ok: false, error: e.name}));");
  PlatformWindow& window = open("capture", "index.html", "key-m");
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));

  window.evaluate_script("capture('refused')");
  ASSERT_TRUE(wait_until([] { return has_command("refused"); }));
  EXPECT_THAT(handler().command("refused")->body, ::testing::HasSubstr(R"("ok":false)"));
  EXPECT_THAT(handler().permissions, Contains(PermissionKind::camera_microphone));

  handler().capture = true;
  window.evaluate_script("capture('granted')");
  ASSERT_TRUE(wait_until([] { return has_command("granted"); }));
  EXPECT_EQ(handler().command("granted")->body, R"({"ok":true})");

  // WebKit remembers a grant and answers the page's later requests itself: once the app's grant closes,
  // capture must end and the page's requests be asked again, whether it had stopped its capture or not.
  auto refused_after_close = [&window](const std::string& name) {
    handler().capture = false;
    window.stop_capture();
    // A request WebKit still answers from memory gets capture that is stopped at once.
    window.evaluate_script("hold('" + name + "-late')");
    ASSERT_TRUE(wait_until([&name] { return has_command(name + "-late"); }));
    if (!handler().command(name + "-late")->body.contains(R"("ok":false)")) {
      EXPECT_TRUE(wait_until([&name] { return has_command(name + "-late-ended"); })) << name;
    }
    handler().permissions.clear();
    window.evaluate_script("capture('" + name + "')");
    ASSERT_TRUE(wait_until([&name] { return has_command(name); }));
    EXPECT_THAT(handler().command(name)->body, ::testing::HasSubstr(R"("ok":false)")) << name;
    EXPECT_THAT(handler().permissions, Contains(PermissionKind::camera_microphone)) << name;
  };
  // The page has stopped its tracks; once WebKit has seen that, nothing is capturing any more.
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(toplevel("capture"))));
  ASSERT_TRUE(wait_until([view] {
    return webkit_web_view_get_camera_capture_state(view) == WEBKIT_MEDIA_CAPTURE_STATE_NONE &&
           webkit_web_view_get_microphone_capture_state(view) == WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  }));
  refused_after_close("after-stop");

  handler().capture = true;
  handler().permissions.clear();
  window.evaluate_script("hold('running')");
  ASSERT_TRUE(wait_until([] { return has_command("running"); }));
  EXPECT_EQ(handler().command("running")->body, R"({"tracks":2})");
  EXPECT_THAT(handler().permissions, Contains(PermissionKind::camera_microphone)) << "asked anew";
  refused_after_close("while-running");
  EXPECT_TRUE(wait_until([] { return has_command("running-ended"); }));

  // Never asked for: refused whatever the app would say.
  handler().permissions.clear();
  window.evaluate_script("where(); notify();");
  ASSERT_TRUE(wait_until([] { return has_command("geo") && has_command("notify"); }));
  EXPECT_EQ(handler().command("geo")->body, R"({"ok":false,"code":1})");
  EXPECT_EQ(handler().command("notify")->body, R"({"p":"denied"})");
  EXPECT_THAT(handler().permissions, Not(Contains(PermissionKind::camera_microphone)));
}

TEST_F(GtkBackendTest, WindowGeometryAndMonitorsFollowTheDisplay) {
  handler().pages["/index.html"] = page("report('loaded', {})");
  PlatformWindow& window = open("geometry", "index.html", "key-g");
  auto saw = [](WindowEventKind kind) {
    return [kind] {
      return std::ranges::count(handler().events, std::pair<std::string, WindowEventKind>{"geometry", kind}) >
             0;
    };
  };
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));
  handler().events.clear();
  window.set_size({400, 300});
  window.set_position({50, 60});
  // No window manager here: no frame either, so inner and outer agree.
  ASSERT_TRUE(wait_until([&window] {
    return window.inner_size() == Size{400, 300} && window.outer_position() == Position{50, 60};
  }));
  EXPECT_TRUE(saw(WindowEventKind::resized)());
  EXPECT_TRUE(saw(WindowEventKind::moved)());
  EXPECT_EQ(window.outer_size(), (Size{400, 300}));
  EXPECT_EQ(window.title(), "geometry");
  EXPECT_TRUE(window.is_visible());
  EXPECT_TRUE(window.is_decorated());
  EXPECT_EQ(window.scale_factor(), 1.0);

  auto primary = backend().primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_GT(primary->size.width, 0);
  EXPECT_THAT(backend().monitors(), Contains(Field(&Monitor::name, primary->name)));
  ASSERT_TRUE(window.current_monitor());
  EXPECT_EQ(window.current_monitor()->size, primary->size);
}

TEST_F(GtkBackendTest, DraggingNeedsAButtonHeldOnThePage) {
  handler().pages["/index.html"] = page("report('loaded', {})");
  PlatformWindow& window = open("drag", "index.html", "key-d");
  ASSERT_TRUE(wait_until([] { return has_command("loaded"); }));
  EXPECT_FALSE(window.start_dragging());

  // A real press through XTest, held over the page.
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(toplevel("drag"))), &x, &y);
  std::string press =
      "xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20) + " mousedown 1";
  ASSERT_TRUE(g_spawn_command_line_sync(press.c_str(), nullptr, nullptr, nullptr, nullptr));
  bool started = false;
  wait_until([&] { return started = started || window.start_dragging().has_value(); }, 3000);
  EXPECT_TRUE(started);
  g_spawn_command_line_sync("xdotool mouseup 1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(window.start_dragging());  // the window manager took that press
}

TEST_F(GtkBackendTest, RunHandsPostedWorkToTheMainThreadAndEndsWithTheQuitCode) {
  bool ran_on_main = false;
  int code = backend().run([&]() -> Status {
    std::thread([&] {
      backend().post([&] {
        ran_on_main = backend().is_main_thread();
        backend().quit(7);
      });
    }).detach();
    return {};
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(backend().run([]() -> Status { return fail("no tray"); }), 1);
}

TEST_F(GtkBackendTest, TerminationSignalsEndTheLoopLikeQuitting) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    int code = backend().run([&]() -> Status {
      backend().post([signal] { ::kill(::getpid(), signal); });
      return {};
    });
    EXPECT_EQ(code, 0);  // still alive: the signal ended the loop instead of the process
  }
}

TEST_F(GtkBackendTest, LinksOpenWithoutTheCompositingSettingGivenToWebKit) {
  EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  ASSERT_TRUE(backend().open_url("https://example.org/page?x=1"));
  std::string log;
  ASSERT_TRUE(wait_until([&] {
    gchar* text = nullptr;
    if (!g_file_get_contents(shared->browser_log.c_str(), &text, nullptr, nullptr)) return false;
    log = text;
    g_free(text);
    return true;
  }));
  EXPECT_THAT(log, ::testing::StartsWith("url=https://example.org/page?x=1\n"));
  EXPECT_THAT(log, Not(::testing::HasSubstr("WEBKIT_DISABLE_COMPOSITING_MODE")));
}

TEST_F(GtkBackendTest, OpenUrlRefusesSchemesOtherThanWebAndMail) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "qelt://chat/1", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(backend().open_url(url));
  }
}

}  // namespace
}  // namespace shell
