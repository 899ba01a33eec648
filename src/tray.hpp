#pragma once
// The tray icon: the way back to the main window, the quit command and the unread badge.
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/image.hpp"

namespace tray {

// Badge geometry for an icon `width` pixels wide; all steps truncate toward zero.
struct BadgeGeometry {
  int dot_radius;
  int ring_radius;
  int offset;
  int centre_x;
  int centre_y;
  friend bool operator==(const BadgeGeometry&, const BadgeGeometry&) = default;
};
BadgeGeometry badge_geometry(int width);

// A colour word whose bytes in memory are R, G, B, A, whatever the host's byte order.
constexpr uint32_t rgba_word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return std::bit_cast<uint32_t>(std::array<uint8_t, 4>{r, g, b, a});
}
inline constexpr uint32_t RING_COLOUR = rgba_word(255, 255, 255, 255);
inline constexpr uint32_t DOT_COLOUR = rgba_word(255, 59, 48, 255);

// Fills a disc into `image` in place; pixels outside the image are never touched.
void draw_filled_circle(shell::Image& image, int32_t cx, int32_t cy, int32_t radius, uint32_t colour);

// PNG bytes of `icon` with the unread badge drawn, or nothing when it cannot be made.
std::optional<std::vector<uint8_t>> create_badge_icon(const shell::Image& icon);

// A value computed at most once, on first need; racing callers wait for the winner's value.
class BadgeIconCache {
 public:
  const std::vector<uint8_t>& get(const std::function<std::vector<uint8_t>()>& make) {
    std::call_once(once_, [&] { value_ = make(); });
    return value_;
  }

 private:
  std::once_flag once_;
  std::vector<uint8_t> value_;  // empty: the badge could not be made
};

// The encoded badge image for the whole process.
inline BadgeIconCache BADGE_ICON_CACHE;

// Tooltip for the given counts: "QELT" when both are zero.
std::string tooltip_text(uint32_t unread_messages, uint32_t unread_notifications);

// Builds the tray icon "main" with its menu; a failure must stop start-up. Main thread.
shell::Status create_tray(shell::App& app);

// Drops the tray of `app` (tests, and before the backend goes away). Main thread.
void release_tray(shell::App& app);

// Sets tooltip and badge for the counts on the main thread (not waited for); never fails. Any thread.
// `sequence`: the command's arrival number; an update that arrived before the one already shown is
// dropped. 0 always applies.
void update_tray_badge(shell::App& app, uint32_t unread_messages, uint32_t unread_notifications,
                       uint64_t sequence = 0);

// The host command `update_tray_badge`.
shell::CommandTable command_table();

}  // namespace tray
