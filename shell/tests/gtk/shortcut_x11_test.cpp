// X11 key grabs of the GTK backend, pressed with XTest from a second client connection.
// Runs under: xvfb-run -a dbus-run-session -- shell_gtk_tests
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: Xlib's None and Status macros would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/services.hpp"

namespace shell::gtk {
namespace {

// Keys pressed through XTest by xdotool, a client of its own.
void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
void key(KeySym sym, bool down) { xdotool(std::string(down ? "keydown " : "keyup ") + XKeysymToString(sym)); }
// Holds `keys` (modifiers first) while the last one repeats `repeats` times, then lets go.
void hold(const std::vector<KeySym>& keys, int repeats) {
  std::string args;
  for (KeySym k : keys) args += std::string(" keydown ") + XKeysymToString(k);
  for (int i = 0; i < repeats; ++i) args += std::string(" keydown ") + XKeysymToString(keys.back());
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    args += std::string(" keyup ") + XKeysymToString(*it);
  xdotool(args);
}

// Another client on the same display that holds grabs of its own.
struct OtherClient {
  Display* display = XOpenDisplay(nullptr);
  ~OtherClient() {
    if (display) XCloseDisplay(display);
  }
  KeyCode code(KeySym sym) { return XKeysymToKeycode(display, sym); }
  int grab(KeySym sym, unsigned mask) {
    static int last_error = 0;
    last_error = 0;
    auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
      last_error = e->error_code;
      return 0;
    });
    XGrabKey(display, code(sym), mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(old);
    return last_error;
  }
  void ungrab(KeySym sym, unsigned mask) {
    XUngrabKey(display, code(sym), mask, DefaultRootWindow(display));
    XSync(display, False);
  }
};

// Lets GDK read what the server sent until `done` holds (or a generous limit passes).
void pump_until(const std::function<bool()>& done) {
  gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
}
void settle() {
  int rounds = 0;
  pump_until([&] { return ++rounds > 20; });
}

struct Shortcuts : ::testing::Test {
  std::vector<std::string> registered;
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void TearDown() override {
    for (const auto& a : registered) (void)ungrab_shortcut(a);
  }
  Status grab(const std::string& accelerator, std::vector<ShortcutState>& seen) {
    auto ok = grab_shortcut(accelerator, [&seen](ShortcutState s) { seen.push_back(s); });
    if (ok) registered.push_back(accelerator);
    return ok;
  }
};

const std::vector<ShortcutState> kOneHold{ShortcutState::pressed, ShortcutState::released};

TEST_F(Shortcuts, OneHoldIsOnePressAndOneReleaseWhateverTheLockKeys) {
  std::vector<ShortcutState> seen;
  ASSERT_TRUE(grab("control+KeyV", seen));
  hold({XK_Control_L, XK_v}, 5);
  pump_until([&] { return seen.size() >= 2; });
  settle();
  EXPECT_EQ(seen, kOneHold);

  // Caps Lock on: still the same shortcut.
  seen.clear();
  hold({XK_Caps_Lock}, 0);
  hold({XK_Control_L, XK_v}, 2);
  hold({XK_Caps_Lock}, 0);
  pump_until([&] { return seen.size() >= 2; });
  EXPECT_EQ(seen, kOneHold);

  // Releasing the modifier first still ends the hold.
  seen.clear();
  key(XK_Control_L, true);
  key(XK_v, true);
  key(XK_Control_L, false);
  key(XK_v, false);
  pump_until([&] { return seen.size() >= 2; });
  EXPECT_EQ(seen, kOneHold);

  // Without Control it is not ours.
  seen.clear();
  hold({XK_v}, 0);
  settle();
  EXPECT_TRUE(seen.empty());
}

TEST_F(Shortcuts, AFunctionKeyAndReplacingAGrab) {
  std::vector<ShortcutState> v, f13;
  ASSERT_TRUE(grab("control+KeyV", v));
  ASSERT_TRUE(ungrab_shortcut("Control+V"));  // another spelling of the same grab
  ASSERT_TRUE(grab("F12", f13));  // Xvfb's keymap has no F13
  hold({XK_Control_L, XK_v}, 0);
  hold({XK_F12}, 3);
  pump_until([&] { return f13.size() >= 2; });
  settle();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(f13, kOneHold);
}

TEST_F(Shortcuts, SpellingsOfOneCombinationAreOneGrab) {
  std::vector<ShortcutState> seen;
  ASSERT_TRUE(grab("Control+Shift+L", seen));
  auto again = grab("control+shift+KeyL", seen);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("already registered"), std::string::npos) << again.error();
  auto bad = grab_shortcut("control+NotAKey", [](ShortcutState) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown key 'NotAKey'");
}

TEST_F(Shortcuts, ACombinationAnotherClientHoldsIsRefusedAllOrNothing) {
  OtherClient holder, checker;
  // The other client holds only the NumLock variant: our plain variant succeeds first and must be undone.
  ASSERT_EQ(holder.grab(XK_k, ControlMask | Mod2Mask), 0);
  std::vector<ShortcutState> seen;
  auto refused = grab("control+KeyK", seen);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("already in use"), std::string::npos) << refused.error();
  EXPECT_EQ(checker.grab(XK_k, ControlMask), 0) << "the plain variant was left grabbed";
  checker.ungrab(XK_k, ControlMask);
  holder.ungrab(XK_k, ControlMask | Mod2Mask);
  // Once the other client lets go, it can be ours.
  EXPECT_TRUE(grab("control+KeyK", seen));
}

}  // namespace
}  // namespace shell::gtk
