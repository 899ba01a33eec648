// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/services.hpp"

namespace shell::gtk {

namespace {

// Generous: nothing waits on the answer but the page's promise.
constexpr int notify_timeout_ms = 25000;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The message without GDBus's "GDBus.Error:<name>: " prefix: that part means nothing to a user.
std::string take_message(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// The "image-data" hint: (width, height, rowstride, has_alpha, bits_per_sample, channels, pixels).
GVariant* image_hint(const Image& icon) {
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
  return g_variant_new("(iiibii@ay)", static_cast<int>(icon.width), static_cast<int>(icon.height),
                       static_cast<int>(icon.width * 4), TRUE, 8, 4, pixels);
}

}  // namespace

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// One notification on its way: the server is asked what it reads, then handed the notification.
struct Pending {
  GDBusConnection* bus;
  Notification notification;
  std::function<void(Status)> done;
  ~Pending() { g_object_unref(bus); }
};

void finish(Pending* pending, Status outcome) {
  std::unique_ptr<Pending> owned(pending);
  owned->done(std::move(outcome));
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) return finish(static_cast<Pending*>(data), fail(take_message(error)));
  g_variant_unref(reply);
  finish(static_cast<Pending*>(data), {});
}

bool reads_markup(GVariant* capabilities) {
  GVariantIter* iter = nullptr;
  g_variant_get(capabilities, "(as)", &iter);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(iter, "&s", &capability))
    markup = markup || g_strcmp0(capability, "body-markup") == 0;
  g_variant_iter_free(iter);
  return markup;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // A server that cannot say is taken to show plain text; if it is not there at all, Notify says so.
  GVariant* capabilities = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  bool markup = capabilities && reads_markup(capabilities);
  if (capabilities) g_variant_unref(capabilities);
  const auto& n = pending->notification;
  // Markup would let a message's text style itself or carry a clickable link.
  std::string body = markup ? escape_markup(n.body) : n.body;

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (n.icon && n.icon->valid()) g_variant_builder_add(&hints, "{sv}", "image-data", image_hint(*n.icon));
  // No replaces id and no actions: every call is a notification of its own.
  GVariant* parameters = g_variant_new("(susssas@a{sv}i)", n.app_name.c_str(), 0u, "", n.title.c_str(),
                                       body.c_str(), nullptr, g_variant_builder_end(&hints), -1);
  g_dbus_connection_call(pending->bus, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, nullptr, on_notified,
                         pending);
}

}  // namespace

void send_notification(const Notification& notification, std::function<void(Status)> done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);  // shared and kept by GIO
  if (!bus) return done(fail(take_message(error)));
  auto* pending = new Pending{bus, notification, std::move(done)};
  g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, nullptr, on_capabilities, pending);
}

}  // namespace shell::gtk
