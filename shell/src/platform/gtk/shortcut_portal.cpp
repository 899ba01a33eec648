// Global shortcuts without X11 (Wayland): the xdg-desktop-portal GlobalShortcuts interface. One session
// holds every shortcut; each change binds the whole list again. Activated and Deactivated are press and
// release.
#include <gio/gio.h>

#include <map>

#include "platform/gtk/services.hpp"
#include "plugins/global_shortcut.hpp"

namespace shell::gtk {
namespace {

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// One registered shortcut: the trigger sent to the portal as preferred_trigger, and the handler
// on_signal calls.
struct Bound {
  std::string trigger;  // the portal's spelling, e.g. "CTRL+SHIFT+l"
  ShortcutHandler handler;
};

// Process-wide portal state. The handle stays empty until open_session succeeds and serves as its
// done flag. The map's key order fixes the order of the list bind_all sends.
struct Session {
  GDBusConnection* bus = nullptr;
  std::string handle;
  guint activated = 0, deactivated = 0;
  std::map<std::string, Bound> shortcuts;  // id (the canonical accelerator) -> binding
};

Session& session() {
  static Session s;
  return s;
}

// Takes ownership of error: copies its message and then frees it, and a null error gives "unknown
// error".
std::string message_of(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Modifiers always come in the order CTRL, ALT, SHIFT, LOGO, then the keysym: Control and Shift
// with keysym "l" give "CTRL+SHIFT+l".
std::string trigger_of(const plugins::Accelerator& accelerator) {
  std::string out;
  if (accelerator.modifiers & plugins::kControl) out += "CTRL+";
  if (accelerator.modifiers & plugins::kAlt) out += "ALT+";
  if (accelerator.modifiers & plugins::kShift) out += "SHIFT+";
  if (accelerator.modifiers & plugins::kSuper) out += "LOGO+";
  return out + accelerator.keysym;
}

// Calls a portal method that answers through a Request object and waits for its Response.
Result<GVariant*> request(GDBusConnection* bus, const char* method, GVariant* parameters) {
  // Each call gets a fresh token, so its Request object path differs from every earlier one.
  static unsigned counter = 0;
  std::string token = "qelt" + std::to_string(++counter);
  // The Request path is built from the caller's unique name with the colon dropped and dots turned
  // into underscores: ":1.42" and token "qelt3" give ".../request/1_42/qelt3".
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // drop the ':'
  for (auto& c : sender)
    if (c == '.') c = '_';
  std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

  // Filled by the Response handler. It lives in this stack frame, which is safe only because the
  // subscription is removed before every return.
  struct Wait {
    bool done = false;
    guint32 code = 2;
    GVariant* results = nullptr;
  } wait;
  // Subscribed before the method call, so a Response sent right after the reply cannot be missed.
  guint subscription = g_dbus_connection_signal_subscribe(
      bus, kBus, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         gpointer data) {
        auto* w = static_cast<Wait*>(data);
        g_variant_get(params, "(u@a{sv})", &w->code, &w->results);
        w->done = true;
      },
      &wait, nullptr);

  // The options dictionary is the last argument of every method used here; add the handle token to it.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // Rebuilds the argument tuple: each child except the last is copied as is, and the last, the
  // caller's options dictionary, is merged into options after handle_token.
  gsize n = g_variant_n_children(parameters);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_TUPLE);
  for (gsize i = 0; i + 1 < n; ++i)
    g_variant_builder_add_value(&args, g_variant_get_child_value(parameters, i));
  GVariant* given = g_variant_get_child_value(parameters, n - 1);
  GVariantIter iter;
  g_variant_iter_init(&iter, given);
  const char* key;
  GVariant* value;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    g_variant_builder_add(&options, "{sv}", key, value);
    g_variant_unref(value);
  }
  g_variant_unref(given);
  g_variant_builder_add_value(&args, g_variant_builder_end(&options));
  // The ref_sink and unref pair frees a floating tuple, so request consumes what the caller built
  // with g_variant_new.
  g_variant_unref(g_variant_ref_sink(parameters));

  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kBus, kPath, kInterface, method, g_variant_builder_end(&args), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // A failed call never produces a Response, so unsubscribe and report the D-Bus error.
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    return fail(message_of(error));
  }
  g_variant_unref(reply);
  // The desktop may ask the user first; wait for the answer on this (the main) context.
  gint64 deadline = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
  while (!wait.done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  // Unsubscribed before any return, so the handler can no longer write into wait once this frame
  // is gone.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!wait.done) return fail(std::string(method) + ": the desktop did not answer");
  // Code 0 means success and 1 means the user cancelled. Any other code is reported as a refusal.
  if (wait.code != 0) {
    if (wait.results) g_variant_unref(wait.results);
    return fail(std::string(method) +
                (wait.code == 1 ? ": cancelled by the user" : ": refused by the desktop"));
  }
  // The caller owns the results dictionary and must unref it.
  return wait.results;
}

// Serves both Activated and Deactivated. Signals from another session or for an unknown id are
// ignored, and any name other than "Activated" counts as a release.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
               GVariant* params, gpointer) {
  const char* session_handle = nullptr;
  const char* id = nullptr;
  g_variant_get_child(params, 0, "&o", &session_handle);
  g_variant_get_child(params, 1, "&s", &id);
  auto& s = session();
  if (!session_handle || s.handle != session_handle || !id) return;
  auto it = s.shortcuts.find(id);
  if (it == s.shortcuts.end()) return;
  // Copied so the handler can ungrab its own shortcut, erasing this map entry, without destroying
  // the function that is running.
  auto handler = it->second.handler;
  handler(std::string_view(name) == "Activated" ? ShortcutState::pressed : ShortcutState::released);
}

// Returns at once when a session already exists. Otherwise it reads the interface's version
// property to check that a portal is there, creates the session, and only then subscribes to the
// two signals. Any failure leaves the handle empty, so the next grab tries again.
Status open_session() {
  auto& s = session();
  if (!s.handle.empty()) return {};
  GError* error = nullptr;
  // The bus is kept across failed attempts, so a retry reuses it.
  if (!s.bus) s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!s.bus) return fail("global shortcuts are not available: " + message_of(error));
  GVariant* version = g_dbus_connection_call_sync(s.bus, kBus, kPath, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", kInterface, "version"),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!version)
    return fail("global shortcuts are not available: no X11 display and the desktop portal offers none (" +
                message_of(error) + ")");
  g_variant_unref(version);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("qelt"));
  // CreateSession's only argument is this options dictionary; request adds its handle_token to it.
  auto results = request(s.bus, "CreateSession", g_variant_new("(a{sv})", &options));
  if (!results) return fail("global shortcuts are not available: " + results.error());
  const char* handle = nullptr;
  if (*results) g_variant_lookup(*results, "session_handle", "&s", &handle);
  if (handle) s.handle = handle;
  if (*results) g_variant_unref(*results);
  if (s.handle.empty()) return fail("global shortcuts are not available: the portal gave no session");
  for (const char* name : {"Activated", "Deactivated"}) {
    guint id = g_dbus_connection_signal_subscribe(s.bus, kBus, kInterface, name, kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
    (std::string_view(name) == "Activated" ? s.activated : s.deactivated) = id;
  }
  return {};
}

// Sends every stored shortcut in one BindShortcuts call, each using its id as both key and
// description. Because the whole list is sent each time, any change rebinds everything.
Status bind_all() {
  auto& s = session();
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, bound] : s.shortcuts) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(bound.trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &props);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  auto results = request(s.bus, "BindShortcuts",
                         g_variant_new("(oa(sa{sv})sa{sv})", s.handle.c_str(), &list, "", &options));
  if (!results) return fail(results.error());
  if (*results) g_variant_unref(*results);
  return {};
}

}  // namespace

// Rejects an id that is already registered, then inserts it and rebinds the list. If binding fails
// the new entry is erased again, so the map keeps what the portal last accepted.
Status portal_grab_shortcut(const plugins::Accelerator& accelerator, ShortcutHandler handler) {
  if (auto ok = open_session(); !ok) return ok;
  auto& s = session();
  const std::string id = accelerator.text();
  if (s.shortcuts.contains(id)) return fail("the shortcut " + id + " is already registered");
  s.shortcuts[id] = {trigger_of(accelerator), std::move(handler)};
  if (auto ok = bind_all(); !ok) {
    s.shortcuts.erase(id);
    return ok;
  }
  return {};
}

// Erases first and then rebinds what remains. If that rebind fails, the shortcut stays erased here
// anyway.
Status portal_ungrab_shortcut(const plugins::Accelerator& accelerator) {
  auto& s = session();
  if (s.shortcuts.erase(accelerator.text()) == 0)
    return fail("the shortcut " + accelerator.text() + " is not registered");
  return bind_all();
}

}  // namespace shell::gtk
