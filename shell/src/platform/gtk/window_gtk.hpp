/*
 * Declares WebWindow, a PlatformWindow backed by a GTK toplevel that holds a WebKit web view.
 * Callers get instances only through create(), which reports failure as a Result rather than a
 * half-built window. The private static on_* functions follow the GTK signal shape, with the
 * window passed last as self. Window state shown to the page lives partly in GTK and partly in the
 * fields below, such as the held mouse press and the last reported position and size.
 */
#pragma once
// A GTK toplevel holding one web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/runtime.hpp"

namespace shell::gtk {

class WebWindow final : public PlatformWindow {
 public:
  // The only way to obtain a window, because the constructor is private; failure comes back as an
  // error value instead of an object.
  static Result<std::unique_ptr<WebWindow>> create(Runtime& runtime, const WindowConfig& config,
                                                   const std::string& init_script);
  ~WebWindow() override;
  // With copying deleted and a destructor declared, no move is generated either, so an instance
  // keeps one address for its lifetime, which is the self pointer the static handlers receive.
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  std::string label() const override { return label_; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void set_fullscreen(bool on) override;
  void set_decorations(bool on) override;
  void set_position(Position logical) override;
  void set_size(Size logical) override;
  void center() override;
  Status start_dragging() override;
  void evaluate_script(const std::string& script) override;
  void stop_capture() override;

  bool is_visible() const override;
  bool is_focused() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_always_on_top() const override;
  std::string title() const override;
  Position outer_position() const override;
  Position inner_position() const override;
  Size outer_size() const override;
  Size inner_size() const override;
  double scale_factor() const override;
  std::optional<Monitor> current_monitor() const override;
  std::string theme() const override;

 private:
  // Takes the runtime by reference and stores it in runtime_, so the runtime must outlive the
  // window.
  WebWindow(Runtime& runtime, const WindowConfig& config);
  void build(const WindowConfig& config, const std::string& init_script);
  WebKitSettings* make_settings() const;
  void connect_signals();
  GdkWindowState gdk_state() const;
  bool from_app_origin() const;
  bool stopping_camera_ = false;  // until WebKit reports the camera stopped
  bool stopping_microphone_ = false;

  // For GTK delete-event, returning TRUE stops the default handler from destroying the window.
  static gboolean on_delete(GtkWidget*, GdkEvent*, WebWindow* self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, WebWindow* self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, WebWindow* self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, WebWindow* self);
  static void on_realize(GtkWidget*, WebWindow* self);
  static gboolean on_map(GtkWidget*, GdkEvent*, WebWindow* self);
  static void on_destroy(GtkWidget*, WebWindow* self);
  // Returning TRUE from a GTK button event stops it from propagating further.
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, WebWindow* self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, WebWindow* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, WebWindow* self);
  // WebKit's create signal opens a new view only when a widget is returned; returning null creates
  // none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self);
  // Under WebKit, returning TRUE means the request has been handled or will be answered later.
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, WebWindow* self);
  // Carries a GParamSpec because it is connected as a property notify handler.
  static void on_capture_state(WebKitWebView*, GParamSpec*, WebWindow* self);
  static void on_close(WebKitWebView*, WebWindow* self);
  // Returning TRUE from WebKit's context-menu signal suppresses the menu.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  WebWindow* self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    WebWindow* self);

  Runtime& runtime_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // both null once GTK has destroyed the window
  WebKitWebView* view_ = nullptr;
  bool always_on_top_ = false;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool focus_on_map_ = true;  // restored after the first map when the window opened without focus

  // Records a button press as GDK reports it: root-window coordinates and the event timestamp.
  struct Press {
    guint button;
    int x_root, y_root;
    guint32 time;
  };
  std::optional<Press> press_;  // the mouse button currently held on the view

  // Empty until a position has been stored.
  std::optional<Position> last_position_;
  std::optional<Size> last_size_;
};

}  // namespace shell::gtk
