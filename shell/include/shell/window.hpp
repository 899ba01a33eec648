#pragma once
#include <optional>
#include <string>

namespace shell {

struct Position {
  int x = 0;
  int y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

enum class WindowType { normal, notification };

// How a window is created. Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // page path inside the app's own origin, e.g. "index.html"
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Position> position;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool accept_focus = true;
  bool focus_on_map = true;
  WindowType type = WindowType::normal;
  // The page shares the web process of this window's view (empty: the first window's).
  std::string related_to;
};

struct Monitor {
  std::string name;
  Position position;  // physical pixels
  Size size;          // physical pixels
  double scale_factor = 1.0;
};

// A snapshot of what the window-state plug-in keeps.
struct WindowGeometry {
  Position position;
  Size size;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

}  // namespace shell
