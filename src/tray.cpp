#include "tray.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace tray {

namespace {

constexpr const char* TRAY_ID = "main";
constexpr const char* MAIN_WINDOW = "main";

// One tray per app. Touched on the main thread only; the mutex just keeps tests with several apps honest.
std::mutex trays_mutex;
std::map<const shell::App*, std::unique_ptr<shell::PlatformTray>> trays;
std::map<const shell::App*, uint64_t> applied_updates;  // arrival number of the badge update on show

// Main thread. Updates run on several workers and may reach the main thread out of order: one that
// arrived before the update already applied is stale and dropped, so the last one sent wins.
bool is_latest_update(const shell::App& app, uint64_t sequence) {
  if (sequence == 0) return true;  // not from the page
  std::lock_guard lock(trays_mutex);
  auto& applied = applied_updates[&app];
  if (sequence < applied) return false;
  applied = sequence;
  return true;
}

shell::PlatformTray* find_tray(const shell::App& app) {
  std::lock_guard lock(trays_mutex);
  auto it = trays.find(&app);
  return it == trays.end() ? nullptr : it->second.get();
}

// Show and focus are best effort: the user can always click again.
void show_main_window(shell::App& app) {
  if (auto* window = app.window(MAIN_WINDOW)) {
    window->show();
    window->set_focus();
  }
}

std::vector<uint8_t> make_badge_png(const shell::Image& icon) {
  if (!icon.valid()) return {};
  return create_badge_icon(icon).value_or(std::vector<uint8_t>{});
}

}  // namespace

BadgeGeometry badge_geometry(int width) {
  const float w = static_cast<float>(width);
  const int r = static_cast<int>(w * 0.14f);
  const int ring = r + static_cast<int>(std::max(static_cast<float>(r) * 0.25f, 2.0f));
  const int d = ring + static_cast<int>(w * 0.06f);
  return {r, ring, d, width - d, d};
}

void draw_filled_circle(shell::Image& image, int32_t cx, int32_t cy, int32_t radius, uint32_t colour) {
  if (!image.valid()) return;
  // 64-bit so that extreme centres or radii cannot overflow; in-range results match 32-bit maths.
  const int64_t x0 = std::max<int64_t>(int64_t{cx} - radius, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{cx} + radius, int64_t{image.width} - 1);
  const int64_t y0 = std::max<int64_t>(int64_t{cy} - radius, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{cy} + radius, int64_t{image.height} - 1);
  const int64_t limit = int64_t{radius} * radius;
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      const int64_t dx = x - cx;
      const int64_t dy = y - cy;
      if (dx * dx + dy * dy <= limit)
        std::memcpy(&image.rgba[static_cast<size_t>((y * image.width + x) * 4)], &colour, 4);
    }
  }
}

std::optional<std::vector<uint8_t>> create_badge_icon(const shell::Image& icon) {
  if (!icon.valid()) return std::nullopt;
  shell::Image badged = icon;
  const auto g = badge_geometry(static_cast<int>(icon.width));
  draw_filled_circle(badged, g.centre_x, g.centre_y, g.ring_radius, RING_COLOUR);
  draw_filled_circle(badged, g.centre_x, g.centre_y, g.dot_radius, DOT_COLOUR);
  auto png = shell::encode_png(badged);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::string tooltip_text(uint32_t unread_messages, uint32_t unread_notifications) {
  if (unread_messages == 0 && unread_notifications == 0) return "QELT";
  return "QELT - " + std::to_string(unread_messages) + " messages, " + std::to_string(unread_notifications) +
         " notifications";
}

shell::Status create_tray(shell::App& app) {
  const shell::Image& icon = app.context().default_window_icon;
  if (!icon.valid()) return shell::fail("Failed to create tray icon: no valid default window icon");
  shell::TrayConfig config{
      .id = TRAY_ID,
      .icon = icon,
      .tooltip = "QELT",
      .menu = {{"show", "Show QELT"}, {"", ""}, {"quit", "Quit QELT"}},
      .on_activate = [&app] { show_main_window(app); },
      .on_menu =
          [&app](const std::string& id) {
            if (id == "quit") {
              app.exit(0);
            } else if (id == "show") {
              show_main_window(app);
            }
          },
  };
  auto created = app.backend().create_tray(config);
  if (!created) return shell::fail(created.error());
  std::lock_guard lock(trays_mutex);
  trays[&app] = std::move(*created);
  return {};
}

void release_tray(shell::App& app) {
  std::unique_ptr<shell::PlatformTray> gone;
  {
    std::lock_guard lock(trays_mutex);
    if (auto it = trays.find(&app); it != trays.end()) {
      gone = std::move(it->second);
      trays.erase(it);
    }
    applied_updates.erase(&app);
  }
}

void update_tray_badge(shell::App& app, uint32_t unread_messages, uint32_t unread_notifications,
                       uint64_t sequence) {
  const shell::Image& plain = app.context().default_window_icon;
  std::optional<shell::Image> icon;
  if (unread_messages > 0 || unread_notifications > 0) {
    const auto& png = BADGE_ICON_CACHE.get([&] { return make_badge_png(plain); });
    if (!png.empty()) {
      if (auto decoded = shell::decode_png(png)) icon = std::move(*decoded);
    }
  } else if (plain.valid()) {
    icon = plain;
  }
  // Not waited for: nothing is reported back, and a loop that has already stopped must not hold the worker.
  (void)app.on_main(
      [&app, tooltip = tooltip_text(unread_messages, unread_notifications), icon = std::move(icon), sequence] {
        if (!is_latest_update(app, sequence)) return;
        auto* tray = find_tray(app);
        if (!tray) return;
        (void)tray->set_tooltip(tooltip);
        if (icon) (void)tray->set_icon(*icon);
      });
}

shell::CommandTable command_table() {
  return {
      {"update_tray_badge",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto messages = shell::decode_arg<uint32_t>(call, "unreadMessages");
         if (!messages) return shell::fail(messages.error());
         auto notifications = shell::decode_arg<uint32_t>(call, "unreadNotifications");
         if (!notifications) return shell::fail(notifications.error());
         update_tray_badge(app, *messages, *notifications, call.sequence);
         return nullptr;
       }},
  };
}

}  // namespace tray
