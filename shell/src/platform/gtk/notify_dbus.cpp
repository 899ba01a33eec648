// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <gio/gio.h>

#include <memory>

#include "platform/gtk/services.hpp"

namespace shell::gtk {

namespace {

constexpr int notify_timeout_ms = 5000;

// The message without GDBus's "GDBus.Error:<name>: " prefix: that part means nothing to a user.
std::string take_message(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

template <class T>
using GPtr = std::unique_ptr<T, decltype(&g_object_unref)>;

// The "image-data" hint: (width, height, rowstride, has_alpha, bits_per_sample, channels, pixels).
GVariant* image_hint(const Image& icon) {
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
  return g_variant_new("(iiibii@ay)", static_cast<int>(icon.width), static_cast<int>(icon.height),
                       static_cast<int>(icon.width * 4), TRUE, 8, 4, pixels);
}

}  // namespace

Status send_notification(const Notification& notification) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(take_message(error));
  GPtr<GDBusConnection> connection(bus, g_object_unref);

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (notification.icon && notification.icon->valid())
    g_variant_builder_add(&hints, "{sv}", "image-data", image_hint(*notification.icon));

  // No replaces id and no actions: every call is a notification of its own.
  GVariant* parameters =
      g_variant_new("(susssas@a{sv}i)", notification.app_name.c_str(), 0u, "", notification.title.c_str(),
                    notification.body.c_str(), nullptr, g_variant_builder_end(&hints), -1);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, nullptr,
      &error);
  if (!reply) return fail(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace shell::gtk
