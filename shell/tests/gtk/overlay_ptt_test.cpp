// The host's toast overlay and push-to-talk on real GTK windows and X11 key grabs: an app on the GTK
// backend whose pages record the events they receive through a test command.
// Runs under: xvfb-run -a dbus-run-session -- shell_gtk_tests
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: Xlib's None and Status macros would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../test_support.hpp"
#include "plugins/global_shortcut.hpp"
#include "shell/builder.hpp"
#include "shell/gtk_backend.hpp"
#include "shortcuts.hpp"
#include "toast_overlay.hpp"

namespace {

using shell::Json;

// Every page loads this probe. It forwards each ptt-down, ptt-up and new-toast event to the record
// command, with the payload and its key names. It then reports ready with the page's label and the
// own property names of window.__QELT_INTERNALS__, or ['(none)'] when that global is absent.
constexpr const char* kProbe = R"JS(
const api = window.__QELT__;
for (const name of ['ptt-down', 'ptt-up', 'new-toast'])
  api.event.listen(name, (e) =>
    api.invoke('record', { event: name, payload: e.payload, keys: e.payload ? Object.keys(e.payload) : [] }));
// What the page's globals still hold of the shell's internals once the script API has its key.
const internals = window.__QELT_INTERNALS__;
api.invoke('record', { event: 'ready', payload: api.label,
                       keys: internals ? Object.getOwnPropertyNames(internals) : ['(none)'] });
)JS";

// Holds what pages report through the record command. add runs on the thread serving commands
// while checks wait on another, so seen and keys share one mutex and stay index-aligned: keys[i]
// belongs to seen[i].
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> seen;
  std::vector<Json> keys;  // of each payload, in the order the page saw them

  void add(std::string event, Json payload, Json payload_keys) {
    std::lock_guard lock(mutex);
    seen.emplace_back(std::move(event), std::move(payload));
    keys.push_back(std::move(payload_keys));
    // notify_all wakes every waiter so each rechecks the count for its own event.
    changed.notify_all();
  }
  // Waits (generously) until `count` events named `event` have arrived.
  bool wait_for(const std::string& event, size_t count = 1) {
    std::unique_lock lock(mutex);
    // count takes no lock of its own; here it runs inside the predicate, under the lock wait_for
    // already holds.
    return changed.wait_for(lock, std::chrono::seconds(15), [&] { return this->count(event) >= count; });
  }
  size_t count(const std::string& event) {
    size_t n = 0;
    for (const auto& [name, _] : seen) n += name == event;
    return n;
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    out.reserve(seen.size());
    for (const auto& [name, _] : seen) out.push_back(name);
    return out;
  }
};

// Polls done every 100 ms, 150 times (about 15 seconds), then checks once more so a state reached
// during the last sleep still passes.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 150; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A failed ASSERT here returns only from this helper, but gtest still records the failure together
// with the xdotool arguments.
void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

// Xvfb's keyboard has no F13. Before any test opens the display, give F13 a spare keycode, as a
// keyboard that has the key would. The connection stays open: the server resets its keymap when its
// last client leaves.
struct KeyboardWithF13 : ::testing::Environment {
  Display* display = nullptr;
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    // Nothing to do without a display, or when F13 already maps to some keycode.
    if (!display || XKeysymToKeycode(display, XK_F13) != 0) return;
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    // The mapping holds per keysyms for each keycode from min to max, so keycode code's entries
    // start at (code - min) * per.
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    // Searches from the highest keycode down and takes the first whose keysyms are all NoSymbol;
    // if none is spare, F13 stays unmapped.
    for (int code = max; code >= min; --code) {
      bool spare = true;
      for (int i = 0; i < per; ++i) spare = spare && map[(code - min) * per + i] == NoSymbol;
      if (!spare) continue;
      KeySym f13 = XK_F13;
      XChangeKeyboardMapping(display, code, 1, &f13, 1);
      break;
    }
    XFree(map);
    // XSync makes the server apply the new mapping before any test connects.
    XSync(display, False);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
};
// Registering during static initialisation lets gtest call SetUp before the first test and
// TearDown after the last.
[[maybe_unused]] const auto* keyboard_with_f13 = ::testing::AddGlobalTestEnvironment(new KeyboardWithF13);

struct HostOnGtk : ::testing::Test {
  Recorder recorder;
  std::shared_ptr<shell::testing::OwnedAssets> assets = shell::testing::make_assets({
      {"/index.html", "<!doctype html><html><body><script src=\"/probe.js\"></script>main</body></html>"},
      {"/toast-overlay.html",
       "<!doctype html><html><body><script src=\"/probe.js\"></script>overlay</body></html>"},
      {"/probe.js", kProbe},
  });
  // The process id keeps concurrent runs apart; TearDown deletes the directory after each test.
  std::filesystem::path data_dir =
      std::filesystem::temp_directory_path() / ("qelt-host-gtk-" + std::to_string(getpid()));

  void TearDown() override { std::filesystem::remove_all(data_dir); }

  // Runs the app on this (the GTK) thread and `checks` on a thread of their own; the app ends after them.
  void run(const std::function<void(shell::App&)>& checks) {
    shell::CommandTable commands = toast_overlay::command_table();
    commands.merge(shortcuts::command_table());
    // Stores whatever the page sent: a missing event becomes "", and a missing payload or keys
    // becomes a null Json. The page receives null back.
    commands["record"] = [this](shell::App&, const shell::Invocation& call) -> shell::Result<Json> {
      recorder.add(call.args.value("event", ""), call.args.value("payload", Json()),
                   call.args.value("keys", Json()));
      return nullptr;
    };
    // Says what raw bytes came with it: their count and a checksum that notices order.
    commands["take_bytes"] = [](shell::App&, const shell::Invocation& call) -> shell::Result<Json> {
      // A call without bytes reports null. An empty buffer still counts as bytes: it gives count 0
      // and sum 0.
      if (!call.bytes) return Json{{"args", call.args}, {"bytes", nullptr}};
      uint64_t sum = 0;
      // Polynomial hash modulo 1e9+7. Bytes 1,2 give (0*31+1)*31+2 = 33, while 2,1 give 63, so a
      // reordering changes the sum.
      for (unsigned char c : *call.bytes) sum = (sum * 31 + c) % 1'000'000'007;
      return Json{{"args", call.args}, {"bytes", call.bytes->size()}, {"sum", sum}};
    };
    shell::Context context;
    context.identity = {"Host Test", "0.1.0", "org.example.hosttest", "host-test", ""};
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Host Test";
    main.size = {400, 300};
    main.position = shell::Position{0, 0};
    context.windows = {main};
    context.assets = assets->table;
    context.content_policy = {{"default-src", {"'self'", "ipc:", "app:"}}};
    // Both pages may listen to events; grant_all receives the same two labels and the full command
    // table, including record and take_bytes.
    context.capabilities = {{"pages", {"main", toast_overlay::kLabel}, {"event:listen"}},
                            shell::grant_all("host", {"main", toast_overlay::kLabel}, commands)};

    std::thread driver;
    shell::Builder builder(shell::make_gtk_backend());
    builder.plugin(std::make_unique<shell::plugins::GlobalShortcutPlugin>())
        .manage(std::make_shared<toast_overlay::OverlayState>())
        .manage(std::make_shared<shortcuts::PttState>())
        .invoke_handler(std::move(commands))
        .data_dir(data_dir)
        .setup([&](shell::App& app) -> shell::Status {
          // Checks run off the GTK thread so they can block on on_main calls. Afterwards the PTT
          // shortcut is cleared and exit(0) ends app->run. The lambda captures by reference;
          // everything it uses lives until driver.join.
          driver = std::thread([&] {
            checks(app);
            shortcuts::clear_ptt_shortcut(app);
            app.exit(0);
          });
          return {};
        });
    auto app = builder.build(std::move(context));
    // run blocks in the GTK loop until exit; the join afterwards guarantees checks finished before
    // the locals go away.
    EXPECT_EQ(app->run(), 0);
    driver.join();
  }
};

TEST_F(HostOnGtk, OverlayAppearsBottomRightWithoutTakingFocus) {
  run([&](shell::App& app) {
    ASSERT_TRUE(recorder.wait_for("ready"));
    // Window state is read through on_main, which runs the call on the GTK thread; get blocks
    // until it returns.
    auto main_focused = [&] { return app.on_main([&] { return app.window("main")->is_focused(); }).get(); };
    app.on_main([&] { app.window("main")->set_focus(); }).get();
    ASSERT_TRUE(eventually(main_focused));

    Json toast{
        {"id", "1"}, {"senderName", "Ann"}, {"senderAvatar", nullptr}, {"content", "hi"}, {"chatId", "9"}};
    // show_themed_toast answers null when it succeeds.
    ASSERT_EQ(app.invoke_sync({"show_themed_toast", "main", toast}), Json(nullptr));
    auto expected =
        app.on_main([&] { return toast_overlay::overlay_position(*app.backend().primary_monitor()); }).get();
    struct Seen {
      bool visible;
      shell::Position position;
      shell::Size size;
    };
    auto overlay = [&] {
      return app
          .on_main([&] {
            auto* w = app.window(toast_overlay::kLabel);
            return Seen{w->is_visible(), w->outer_position(), w->inner_size()};
          })
          .get();
    };
    // The overlay may be shown and moved asynchronously, so its state is polled; on failure the
    // message prints the actual and expected positions.
    ASSERT_TRUE(eventually([&] { return overlay().visible && overlay().position == expected; }))
        << overlay().position.x << "," << overlay().position.y << " want " << expected.x << "," << expected.y;
    EXPECT_EQ(overlay().size, (shell::Size{360, 200}));
    // Both pages load probe.js, so a second ready means the overlay page has its listeners in
    // place.
    ASSERT_TRUE(recorder.wait_for("ready", 2));  // the overlay page is listening now
    EXPECT_TRUE(main_focused());

    // A later toast: same place, focus stays, and the page receives it with a null avatar.
    toast["id"] = "2";
    ASSERT_EQ(app.invoke_sync({"show_themed_toast", "main", toast}), Json(nullptr));
    ASSERT_TRUE(recorder.wait_for("new-toast"));
    // Waits so a delayed move or focus grab would have time to happen before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a stray move or focus change would show
    EXPECT_EQ(overlay().position, expected);
    EXPECT_TRUE(main_focused());
    // seen and keys are read directly, so the lock is held for the whole loop.
    std::lock_guard lock(recorder.mutex);
    for (size_t i = 0; i < recorder.seen.size(); ++i)
      if (const auto& [name, payload] = recorder.seen[i]; name == "new-toast") {
        // The camelCase toast fields must arrive renamed to snake_case. The id is taken from the
        // payload itself because toast 2 is the one expected to arrive, but the check matches
        // every new-toast entry.
        EXPECT_EQ(payload, (Json{{"id", payload.value("id", "")},
                                 {"sender_name", "Ann"},
                                 {"sender_avatar", nullptr},
                                 {"content", "hi"},
                                 {"chat_id", "9"}}));
        EXPECT_TRUE(payload.at("sender_avatar").is_null());
        // Besides the values, the page must see the keys in exactly this order.
        EXPECT_EQ(recorder.keys[i], (Json{"id", "sender_name", "sender_avatar", "content", "chat_id"}));
      }
  });
}

TEST_F(HostOnGtk, TheWindowKeyStaysOutOfThePagesGlobals) {
  run([&](shell::App&) {
    ASSERT_TRUE(recorder.wait_for("ready"));
    std::lock_guard lock(recorder.mutex);
    // Index 0 is the first ready, sent by the main page; its keys are the internals' property
    // names, and only dispatch may remain.
    EXPECT_EQ(recorder.keys.at(0), Json::array({"dispatch"}));
  });
}

// The script API's third argument: raw bytes through the app's gate to the command, untouched.
TEST_F(HostOnGtk, CommandsTakeRawBytesBesideTheirArguments) {
  run([&](shell::App& app) {
    ASSERT_TRUE(recorder.wait_for("ready"));
    app.on_main([&] {
         // Sends four calls. The first carries 3 << 20 = 3145728 bytes, byte i being (i*7 +
         // (i>>12)) & 255; for example, i = 4096 gives 28673 & 255 = 1. The others carry a 4-byte
         // subarray, an empty ArrayBuffer and no bytes at all.
         app.window("main")->evaluate_script(R"JS(
           const bytes = new Uint8Array(3 << 20).map((_, i) => (i * 7 + (i >> 12)) & 255);
           const calls = [[{ n: 1, text: 'ü\n' }, bytes], [{ n: 2 }, bytes.subarray(5, 9)],
                          [{ n: 3 }, new ArrayBuffer(0)], [{ n: 4 }]];
           Promise.all(calls.map(([args, raw]) => api.invoke('take_bytes', args, raw)))
             .then((answers) => api.invoke('record', { event: 'bytes', payload: answers }),
                   (err) => api.invoke('record', { event: 'bytes', payload: String(err) }));
         )JS");
       }).wait();
    ASSERT_TRUE(recorder.wait_for("bytes"));
    uint64_t sum = 0, small = 0;
    // Rebuilds the same bytes and hash in C++. small covers only i = 5..8, matching subarray(5,
    // 9).
    for (uint32_t i = 0; i < (3u << 20); ++i) {
      auto c = static_cast<unsigned char>((i * 7 + (i >> 12)) & 255);
      sum = (sum * 31 + c) % 1'000'000'007;
      if (i >= 5 && i < 9) small = (small * 31 + c) % 1'000'000'007;
    }
    std::lock_guard lock(recorder.mutex);
    // The bytes record is the last event seen, and the answers keep the call order from
    // Promise.all.
    EXPECT_EQ(recorder.seen.back().second, Json::parse(R"([
      {"args": {"n": 1, "text": "ü\n"}, "bytes": 3145728, "sum": )" + std::to_string(sum) + R"(},
      {"args": {"n": 2}, "bytes": 4, "sum": )" + std::to_string(small) + R"(},
      {"args": {"n": 3}, "bytes": 0, "sum": 0},
      {"args": {"n": 4}, "bytes": null}])"));
  });
}

TEST_F(HostOnGtk, PushToTalkFollowsTheLatestAccelerator) {
  run([&](shell::App& app) {
    ASSERT_TRUE(recorder.wait_for("ready"));
    auto set = [&](const std::string& accelerator) {
      return app.invoke_sync({"set_ptt_shortcut", "main", {{"accelerator", accelerator}}});
    };
    ASSERT_EQ(set("control+KeyV"), Json(nullptr));
    // Holds ctrl+v, repeats v twice and releases. Only one ptt-down may result despite the
    // repeated keydowns.
    xdotool("keydown ctrl+v keydown v keydown v keyup v keyup ctrl");
    ASSERT_TRUE(recorder.wait_for("ptt-up"));
    EXPECT_EQ(recorder.count("ptt-down"), 1u);

    ASSERT_EQ(set("F13"), Json(nullptr));
    // The failed set returns a Result that tests false and carries the parse error; the F13
    // binding stays in place.
    auto bad = set("control+NotAKey");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid PTT accelerator 'control+NotAKey': unknown key 'NotAKey'");
    // Once F13 holds push-to-talk, this press must produce no ptt event.
    xdotool("key ctrl+v");  // released: no longer ours
    xdotool("keydown F13 keydown F13 keydown F13 keyup F13");
    ASSERT_TRUE(recorder.wait_for("ptt-up", 2));
    // The exact sequence proves that ctrl+v added nothing and that repeated F13 keydowns gave one
    // down and one up.
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{"ready", "ptt-down", "ptt-up", "ptt-down", "ptt-up"}));
    std::lock_guard lock(recorder.mutex);
    for (const auto& [name, payload] : recorder.seen)
      if (name.starts_with("ptt")) {
        // Push-to-talk events carry no payload.
        EXPECT_TRUE(payload.is_null());
      }
  });
}

}  // namespace
