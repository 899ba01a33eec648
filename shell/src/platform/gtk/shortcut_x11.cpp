// Global shortcuts on X11: passive key grabs on the root window. Under Wayland the desktop portal takes
// over (shortcut_portal.cpp).
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would shadow shell::Status
#endif

#include <array>
#include <map>
#include <vector>

#include "platform/gtk/services.hpp"
#include "plugins/global_shortcut.hpp"

namespace shell::gtk {

Status portal_grab_shortcut(const plugins::Accelerator& accelerator, ShortcutHandler handler);
Status portal_ungrab_shortcut(const plugins::Accelerator& accelerator);

#ifdef GDK_WINDOWING_X11
namespace {

struct Grab {
  KeyCode code = 0;
  unsigned mask = 0;
  ShortcutHandler handler;
  bool down = false;
};

// Keyed by the canonical accelerator text, so two spellings of one combination are one grab.
std::map<std::string, Grab>& grabs() {
  static std::map<std::string, Grab> all;
  return all;
}

unsigned num_lock_mask(Display* display) {
  unsigned mask = Mod2Mask;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
    XFreeModifiermap(map);
  }
  return mask;
}

// Lock and NumLock change the state of every key event; grab each combination so either may be on.
std::array<unsigned, 4> lock_variants(Display* display) {
  unsigned num = num_lock_mask(display);
  return {0u, unsigned(LockMask), num, unsigned(LockMask) | num};
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  for (auto& [text, grab] : grabs()) {
    if (grab.code != key.keycode) continue;
    if (event->type == KeyPress) {
      if ((key.state & relevant) != grab.mask) continue;
      // Autorepeat sends many presses and one release: one press per hold.
      if (grab.down) return GDK_FILTER_REMOVE;
      grab.down = true;
      auto handler = grab.handler;  // the handler may ungrab, which would destroy this entry
      handler(ShortcutState::pressed);
    } else {
      // The modifiers may already be up: a held grab ends on its key alone.
      if (!grab.down) continue;
      grab.down = false;
      auto handler = grab.handler;
      handler(ShortcutState::released);
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

unsigned mask_of(uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & plugins::kControl) mask |= ControlMask;
  if (modifiers & plugins::kShift) mask |= ShiftMask;
  if (modifiers & plugins::kAlt) mask |= Mod1Mask;
  if (modifiers & plugins::kSuper) mask |= Mod4Mask;
  return mask;
}

Status x11_grab(GdkDisplay* gdk_display, const plugins::Accelerator& accelerator, ShortcutHandler handler) {
  const std::string text = accelerator.text();
  if (grabs().contains(text)) return fail("the shortcut " + text + " is already registered");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  KeySym sym = XStringToKeysym(accelerator.keysym.c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return fail("the key " + accelerator.key + " is not on this keyboard");
  Window root = DefaultRootWindow(display);
  const unsigned mask = mask_of(accelerator.modifiers);

  static bool filtering = false;
  if (!filtering) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
    filtering = true;
  }
  // All or nothing: another client holding any variant means the shortcut would fire only sometimes.
  std::vector<unsigned> taken;
  for (unsigned extra : lock_variants(display)) {
    gdk_x11_display_error_trap_push(gdk_display);
    XGrabKey(display, code, mask | extra, root, False, GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
      gdk_x11_display_error_trap_push(gdk_display);
      for (unsigned done : taken) XUngrabKey(display, code, mask | done, root);
      XSync(display, False);  // let go before anyone else tries
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
      if (error == BadAccess)
        return fail("the shortcut " + text + " is already in use by another application");
      return fail("could not register the shortcut " + text + " (X error " + std::to_string(error) + ")");
    }
    taken.push_back(extra);
  }
  grabs()[text] = Grab{code, mask, std::move(handler), false};
  return {};
}

Status x11_ungrab(GdkDisplay* gdk_display, const plugins::Accelerator& accelerator) {
  auto it = grabs().find(accelerator.text());
  if (it == grabs().end()) return fail("the shortcut " + accelerator.text() + " is not registered");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned extra : lock_variants(display))
    XUngrabKey(display, it->second.code, it->second.mask | extra, DefaultRootWindow(display));
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  grabs().erase(it);
  return {};
}

}  // namespace
#endif

Status grab_shortcut(const std::string& text, ShortcutHandler handler) {
  auto accelerator = plugins::parse_accelerator(text);
  if (!accelerator) return fail(accelerator.error());
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return x11_grab(display, *accelerator, std::move(handler));
#endif
  return portal_grab_shortcut(*accelerator, std::move(handler));
}

Status ungrab_shortcut(const std::string& text) {
  auto accelerator = plugins::parse_accelerator(text);
  if (!accelerator) return fail(accelerator.error());
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return x11_ungrab(display, *accelerator);
#endif
  return portal_ungrab_shortcut(*accelerator);
}

}  // namespace shell::gtk
