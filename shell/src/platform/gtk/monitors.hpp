#pragma once
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/window.hpp"

namespace shell::gtk {

// GDK geometry is logical; monitors are reported in physical pixels (logical × scale).
Monitor describe_monitor(GdkMonitor* monitor);
std::vector<Monitor> all_monitors();
std::optional<Monitor> primary_monitor();
std::optional<Position> cursor_position();

}  // namespace shell::gtk
