#pragma once
// The always-on-top window that shows themed toasts.
#include <mutex>

namespace toast_overlay {

// Whether the overlay window is shown; guarded by its mutex.
struct OverlayState {
  std::mutex mutex;
  bool shown = false;
};

}  // namespace toast_overlay
