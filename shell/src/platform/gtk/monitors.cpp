/*
 * Describes the default GDK display's monitors and pointer in physical pixels, multiplying GDK's
 * logical geometry by each monitor's integer scale factor. With no display, the monitor list is
 * empty and the optionals are unset.
 */
#include "platform/gtk/monitors.hpp"

#include <string>

namespace shell::gtk {

Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  std::string name;
  if (const char* model = gdk_monitor_get_model(monitor)) name = model;
  // A monitor with no model name is named after its index on the display, for example "monitor-1".
  if (name.empty()) {
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      if (gdk_display_get_monitor(display, i) == monitor) name = "monitor-" + std::to_string(i);
  }
  // For example, a monitor at logical (1920, 0) that is 1920×1080 at scale 2 reports position
  // (3840, 0), size 3840×2160 and scale factor 2.0.
  return {name, {area.x * scale, area.y * scale}, {area.width * scale, area.height * scale}, double(scale)};
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> found;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return found;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    found.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return found;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a configured primary (plain X servers), the first monitor plays its part.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<Position> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer's position is scaled by the monitor under it, or left as is (scale 1) when no
  // monitor is found at that point.
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Position{x * scale, y * scale};
}

}  // namespace shell::gtk
