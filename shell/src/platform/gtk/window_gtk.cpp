/*
 * Wraps one GTK top-level window that holds one WebKit view for the app's pages. create checks the
 * label, then build makes the window and view, registers the view with the runtime, connects every
 * signal handler with this object as user data and loads the page. The signal handlers report
 * window events, navigation and permission questions to runtime_.handler and act on its answers.
 * The operations and queries act on window_ and do nothing, or return defaults, once on_destroy
 * has cleared it.
 */
#include "platform/gtk/window_gtk.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would shadow shell::Status
#endif

#include <libsoup/soup.h>

#include "platform/gtk/monitors.hpp"
#include "platform/gtk/schemes.hpp"

namespace shell::gtk {
namespace {

// Timers in hidden pages would otherwise slow to a crawl, and the chat listeners and overlay
// timers run while their windows sit hidden.
void disable_feature(WebKitSettings* settings, const char* identifier) {
  // Walks every feature WebKit knows and disables each one whose identifier matches; an unknown
  // identifier changes nothing.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The search ignores case, so "Adwaita-Dark" and "dark" match, while a null name does not.
bool contains_dark(const char* name) {
  if (!name) return false;
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("dark") != std::string::npos;
}

std::string page_uri(const std::string& url) {
  if (url.starts_with("app://")) return url;
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(path);
}

}  // namespace

// Keeps the config flags that the handlers read later, and seeds last_position_ and last_size_
// from the config for on_configure to compare against.
WebWindow::WebWindow(Runtime& runtime, const WindowConfig& config)
    : runtime_(runtime),
      label_(config.label),
      always_on_top_(config.always_on_top),
      maximizable_(config.maximizable),
      minimizable_(config.minimizable),
      focus_on_map_(config.focus_on_map),
      last_position_(config.position),
      last_size_(config.size) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(Runtime& runtime, const WindowConfig& config,
                                                     const std::string& init_script) {
  // Refuses an empty label and a label already held by a view in the runtime, since
  // runtime.view_of finds windows by label.
  if (config.label.empty()) return fail("a window needs a label");
  if (runtime.view_of(config.label))
    return fail("a window with the label `" + config.label + "` already exists");
  std::unique_ptr<WebWindow> window(new WebWindow(runtime, config));
  window->build(config, init_script);
  return window;
}

// Returns a new settings object that the caller must unref; build drops its reference once the
// view exists.
WebKitSettings* WebWindow::make_settings() const {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Tests get WebKit's fake camera and microphone, so capture can be exercised without hardware.
  if (g_strcmp0(g_getenv("QELT_MOCK_CAPTURE_DEVICES"), "1") == 0)
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Without a GPU, compositing in software costs memory and start-up time for nothing.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The inspector and the console echo both follow runtime_.debug.
  webkit_settings_set_enable_developer_extras(settings, runtime_.debug);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, runtime_.debug);
  disable_feature(settings, "HiddenPageDOMTimerThrottling");
  return settings;
}

void WebWindow::build(const WindowConfig& config, const std::string& init_script) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.size.width, config.size.height);
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = config.min_size->width;
    hints.min_height = config.min_size->height;
    // The hints carry only a minimum size; no maximum is set.
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // An explicit position wins over center.
  if (config.position) {
    gtk_window_move(window_, config.position->x, config.position->y);
  } else if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config.skip_taskbar);
  gtk_window_set_accept_focus(window_, config.accept_focus);
  // A window that must not take the focus at start must not take it when first mapped either.
  gtk_window_set_focus_on_map(window_, config.focus_on_map && config.focus);
  if (config.type == WindowType::notification)
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  if (config.transparent) {
    // Shows through only under a compositor; elsewhere the background stays black.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  // The init script runs at document start in the top frame only, before the page's own scripts.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitSettings* settings = make_settings();

  // Every view joins one web process: a second process would cost its own hundred-odd MiB. A related
  // view also inherits being driven by automation.
  WebKitWebView* related =
      config.related_to.empty() ? runtime_.first_view() : runtime_.view_of(config.related_to);
  // When neither lookup yields a view, the new view gets the runtime's web context and automation
  // flag directly.
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                         "user-content-manager", content, "settings", settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.context,
                                         "user-content-manager", content, "settings", settings,
                                         "is-controlled-by-automation", runtime_.automation, nullptr));
  }
  // The IPC channel is attached before the page is loaded below, so the first document can already
  // reach it.
  attach_ipc_channel(runtime_, content, view_);
  // Only this function's references are dropped here; the view keeps its own.
  g_object_unref(content);
  g_object_unref(settings);
  // A clear view background lets the RGBA visual show through.
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  // Registered before any signal is connected or the page loads, so view_of finds this window by
  // its label from here on.
  runtime_.views.emplace_back(view_, label_);
  connect_signals();
  webkit_web_view_load_uri(view_, page_uri(config.url).c_str());

  // Fullscreen and maximize are requested before the window shows, so it maps in that state.
  if (config.fullscreen) gtk_window_fullscreen(window_);
  if (config.maximized) gtk_window_maximize(window_);
  // A focused start goes through set_focus, which shows the window and asks for focus with a
  // timestamp; otherwise the window is only shown.
  if (config.visible) {
    if (config.focus)
      set_focus();
    else
      gtk_widget_show(widget);
  }
}

// Every handler gets this object as user data, which is what g_signal_handlers_disconnect_by_data
// in the destructor matches.
void WebWindow::connect_signals() {
  auto on = [this](gpointer instance, const char* signal, GCallback callback) {
    g_signal_connect(instance, signal, callback, this);
  };
  on(window_, "delete-event", G_CALLBACK(on_delete));
  on(window_, "focus-in-event", G_CALLBACK(on_focus_in));
  on(window_, "focus-out-event", G_CALLBACK(on_focus_out));
  on(window_, "configure-event", G_CALLBACK(on_configure));
  on(window_, "realize", G_CALLBACK(on_realize));
  on(window_, "map-event", G_CALLBACK(on_map));
  on(window_, "destroy", G_CALLBACK(on_destroy));
  on(view_, "button-press-event", G_CALLBACK(on_button_press));
  on(view_, "button-release-event", G_CALLBACK(on_button_release));
  on(view_, "decide-policy", G_CALLBACK(on_decide_policy));
  on(view_, "create", G_CALLBACK(on_create));
  on(view_, "permission-request", G_CALLBACK(on_permission));
  on(view_, "notify::camera-capture-state", G_CALLBACK(on_capture_state));
  on(view_, "notify::microphone-capture-state", G_CALLBACK(on_capture_state));
  on(view_, "close", G_CALLBACK(on_close));
  on(view_, "context-menu", G_CALLBACK(on_context_menu));
  on(view_, "web-process-terminated", G_CALLBACK(on_process_terminated));
}

// on_destroy clears window_, so a window that is already destroyed needs no cleanup. Disconnecting
// first keeps on_destroy from running during the destroy below, so the app gets no destroyed event
// for a window it released itself.
WebWindow::~WebWindow() {
  if (!window_) return;
  // The app is letting the window go: tell it nothing more about it.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  runtime_.forget(view_);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// ---- signals ----

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, WebWindow* self) {
  // TRUE stops GTK's default close, so a true answer from the handler keeps the window open, while
  // false lets GTK destroy it, which runs on_destroy.
  return self->runtime_.handler->window_event(self->label_, WindowEventKind::close_requested) ? TRUE : FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, WebWindow* self) {
  // FALSE lets GTK carry on with its own focus handling.
  self->runtime_.handler->window_event(self->label_, WindowEventKind::focused);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, WebWindow* self) {
  self->runtime_.handler->window_event(self->label_, WindowEventKind::blurred);
  return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, WebWindow* self) {
  // Moved and resized are reported separately, and only when the value differs from the last
  // configure: a resize from 800×600 to 1024×600 at the same place sends only resized.
  Position position{event->x, event->y};
  Size size{event->width, event->height};
  bool moved = self->last_position_ != position;
  bool resized = self->last_size_ != size;
  self->last_position_ = position;
  self->last_size_ = size;
  // The label and handler are held in locals, so the second event reads nothing from self after
  // the first event's handler has run.
  std::string label = self->label_;
  RequestHandler* handler = self->runtime_.handler;
  if (moved) handler->window_event(label, WindowEventKind::moved);
  if (resized) handler->window_event(label, WindowEventKind::resized);
  return FALSE;
}

void WebWindow::on_realize(GtkWidget* widget, WebWindow* self) {
  // A window that may both maximize and minimize keeps the window manager's default functions.
  if (self->maximizable_ && self->minimizable_) return;
  // With GDK_FUNC_ALL set, the other bits name what to take away.
  int functions = GDK_FUNC_ALL;
  if (!self->maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (!self->minimizable_) functions |= GDK_FUNC_MINIMIZE;
  // For a window that may minimize but not maximize, this sends GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE,
  // which leaves every function except maximize.
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, WebWindow* self) {
  // build turned focus-on-map off for a window started without focus; after the first map, the
  // configured value applies again to later maps.
  gtk_window_set_focus_on_map(self->window_, self->focus_on_map_);
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, WebWindow* self) {
  // Clears window_ and view_ so that the destructor and every later operation do nothing; a
  // pending drag press is dropped along with the window.
  self->runtime_.forget(self->view_);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->press_.reset();
  std::string label = self->label_;
  // The app may let go of this object in reply.
  self->runtime_.handler->window_event(label, WindowEventKind::destroyed);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, WebWindow* self) {
  // Only single presses are kept, not double or triple clicks; start_dragging uses the button,
  // root coordinates and time of the latest one.
  if (event->type == GDK_BUTTON_PRESS)
    self->press_ = Press{event->button, int(event->x_root), int(event->y_root), event->time};
  return FALSE;
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton*, WebWindow* self) {
  // Any release ends the chance to start a drag from that press.
  self->press_.reset();
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, WebWindow* self) {
  // Returning FALSE leaves a supported, non-attachment response to WebKit's default handling,
  // which shows it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What WebKit cannot show it would save to disk: refuse it instead (attachments likewise).
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* disposition = nullptr;
    if (SoupMessageHeaders* headers =
            webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(answer)))
      disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    // Compares the first ten characters without regard to case, so "Attachment; filename=a.pdf"
    // counts as an attachment and "inline" does not.
    bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
    if (webkit_response_policy_decision_is_mime_type_supported(answer) && !attachment) return FALSE;
    spdlog::warn("refused to download {}",
                 webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(answer)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null URI reaches the handler as an empty string.
  std::string target = uri ? uri : "";
  std::string label = self->label_;
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The app may open the link elsewhere; no second web view ever opens from a page.
    self->runtime_.handler->allow_navigation(label, target, gesture);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // WebKitGTK does not say which frame navigates, so frames are asked about too; the content policy
  // (frame-src falls back to default-src) cancels a frame's way off the app's origin before this is
  // asked. Empty documents never leave it.
  if (target == "about:blank" || target == "about:srcdoc") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Every other navigation, whether of the top frame or a sub-frame, goes by the handler's answer;
  // TRUE is returned either way because the decision is made here.
  if (self->runtime_.handler->allow_navigation(label, target, gesture))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self) {
  // Reached when a page asks WebKit for a new view; the handler may open the URI elsewhere, and
  // returning null means WebKit creates no view.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  self->runtime_.handler->allow_navigation(self->label_, uri ? uri : "",
                                           webkit_navigation_action_is_user_gesture(action));
  return nullptr;
}

// True only while the view shows a page under kAppOrigin + "/"; the slash keeps out an origin that
// merely begins with the same characters as kAppOrigin.
bool WebWindow::from_app_origin() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

gboolean WebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, WebWindow* self) {
  // Screen sharing falls under other because display-device media requests are excluded, and other
  // is always denied below.
  PermissionKind kind = PermissionKind::other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
      !webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
    kind = PermissionKind::camera_microphone;
  else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    kind = PermissionKind::device_info;
  // Geolocation, notifications, pointer lock, screen capture and the rest are refused; the camera and
  // microphone only while the app's page has opened a capture (a call or a recording) in this window.
  if (kind != PermissionKind::other && self->from_app_origin() &&
      self->runtime_.handler->allow_permission(self->label_, kind))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // TRUE: the request is decided here rather than by WebKit's default.
  return TRUE;
}

void WebWindow::on_capture_state(WebKitWebView* view, GParamSpec* spec, WebWindow* self) {
  // Once it has granted a page, WebKit answers the page's later requests itself without asking, until
  // capture is stopped while it runs. So capture that starts with the app's grant closed is stopped at
  // once: it ends, and the page's next request is asked again.
  bool camera = g_strcmp0(g_param_spec_get_name(spec), "camera-capture-state") == 0;
  // One flag per device, so stopping the camera does not mask a change on the microphone.
  bool& stopping = camera ? self->stopping_camera_ : self->stopping_microphone_;
  auto state = camera ? webkit_web_view_get_camera_capture_state(view)
                      : webkit_web_view_get_microphone_capture_state(view);
  // Returning to NONE, whether stopped here or by the page, ends any pending stop.
  if (state == WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    stopping = false;
    return;
  }
  if (stopping) return;  // a stop reports its own state changes
  // Capture stays when the view shows the app's page and the app still grants camera and
  // microphone to this window.
  if (self->from_app_origin() &&
      self->runtime_.handler->allow_permission(self->label_, PermissionKind::camera_microphone))
    return;
  spdlog::warn("stopped capture in {}: it has no grant open", self->label_);
  stopping = true;
  if (camera)
    webkit_web_view_set_camera_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  else
    webkit_web_view_set_microphone_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
}

void WebWindow::on_close(WebKitWebView*, WebWindow* self) {
  // A WebDriver session ending closes its browsing context, the first window's: that ends the app.
  if (self->runtime_.automation && self->view_ == self->runtime_.first_view()) {
    if (self->runtime_.quit) self->runtime_.quit();
    return;
  }
  // Otherwise a close from the page is a close request: a true answer keeps the window, and false
  // destroys it, which runs on_destroy.
  if (!self->runtime_.handler->window_event(self->label_, WindowEventKind::close_requested) && self->window_)
    gtk_widget_destroy(GTK_WIDGET(self->window_));
}

// The page is an app, not a document: no back, reload or "open in new window" on right click, only
// the editing items. Developers (debug logging) keep the full menu with the inspector.
gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    WebWindow* self) {
  // With debug on, WebKit's full menu shows unchanged.
  if (self->runtime_.debug) return FALSE;
  static constexpr WebKitContextMenuAction kBrowsing[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
  };
  // Iterates over a copy because removing items changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool last_was_separator = true;  // drops leading and doubled separators
  bool any = false;
  // Trace: Back, Reload, separator, Copy, separator, separator, Paste keeps Copy, separator,
  // Paste. The browsing items go, the leading separator goes because last_was_separator starts
  // true, and the second of two separators goes. A removed item leaves last_was_separator
  // unchanged.
  for (GList* item = items; item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    bool separator = webkit_context_menu_item_is_separator(entry);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    bool browsing = std::ranges::find(kBrowsing, action) != std::end(kBrowsing);
    if (browsing || (separator && last_was_separator)) {
      webkit_context_menu_remove(menu, entry);
      continue;
    }
    last_was_separator = separator;
    any = any || !separator;
  }
  g_list_free(items);
  // A separator left at the end, such as one that sat before a removed browsing item, is dropped
  // too.
  if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
      last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  // TRUE suppresses the menu when only separators, or nothing, would remain.
  return any ? FALSE : TRUE;  // TRUE: no menu at all
}

void WebWindow::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      WebWindow* self) {
  // A termination asked for through the API is intended, so the page is not reloaded.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  spdlog::error("the web process of window {} {}; reloading", self->label_,
                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
  // The reload brings the page back in the same window.
  webkit_web_view_reload(view);
}

// ---- operations ----

void WebWindow::show() {
  // Every operation checks window_ first, because on_destroy clears it while the app may still
  // hold this object.
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void WebWindow::set_focus() {
  if (!window_) return;
  // GDK_CURRENT_TIME stays in use off X11, or when the window has no GdkWindow yet.
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers refuse focus requests without a recent timestamp; commands arrive without an event.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
#endif
  // Also shows a hidden window, which build relies on for a focused start.
  gtk_window_present_with_time(window_, time);
}

void WebWindow::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void WebWindow::unminimize() {
  if (window_) gtk_window_deiconify(window_);
}

void WebWindow::maximize() {
  if (window_) gtk_window_maximize(window_);
}

void WebWindow::unmaximize() {
  if (window_) gtk_window_unmaximize(window_);
}

void WebWindow::set_fullscreen(bool on) {
  if (!window_) return;
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}

void WebWindow::set_decorations(bool on) {
  if (window_) gtk_window_set_decorated(window_, on);
}

void WebWindow::set_position(Position logical) {
  // Logical coordinates are passed to GTK unchanged.
  if (window_) gtk_window_move(window_, logical.x, logical.y);
}

void WebWindow::set_size(Size logical) {
  // GTK takes only sizes of at least 1, so a requested {0, 300} resizes to 1 × 300.
  if (window_) gtk_window_resize(window_, std::max(1, logical.width), std::max(1, logical.height));
}

void WebWindow::center() {
  // Picks the monitor under the realized window, else the primary monitor, else the first one;
  // with no monitor at all it does nothing.
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  Size size = outer_size();
  // Centers the outer size in the work area: a 1920-wide area at x 0 with an 800-wide window gives
  // x 560.
  gtk_window_move(window_, area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2);
}

Status WebWindow::start_dragging() {
  if (!window_) return fail("the window is gone");
  // Fails unless a button press on the view is still held, as recorded by on_button_press.
  if (!press_) return fail("no mouse button is held on the window");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_->button), press_->x_root, press_->y_root,
                             press_->time);
  press_.reset();  // the window manager takes the release
  return {};
}

void WebWindow::evaluate_script(const std::string& script) {
  // Fire and forget: no result or error comes back to the caller.
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::stop_capture() {
  // Ends running capture, and with it the grant WebKit remembers for the page (a no-op when none runs).
  if (!view_) return;
  webkit_web_view_set_camera_capture_state(view_, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  webkit_web_view_set_microphone_capture_state(view_, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
}

// ---- queries ----

GdkWindowState WebWindow::gdk_state() const {
  // An unrealized or destroyed window reports no state bits, so is_minimized and is_fullscreen
  // read false.
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool WebWindow::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool WebWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool WebWindow::is_minimized() const { return gdk_state() & GDK_WINDOW_STATE_ICONIFIED; }
bool WebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
bool WebWindow::is_fullscreen() const { return gdk_state() & GDK_WINDOW_STATE_FULLSCREEN; }
bool WebWindow::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool WebWindow::is_resizable() const { return window_ && gtk_window_get_resizable(window_); }
// Reports the flag stored at construction rather than asking GTK.
bool WebWindow::is_always_on_top() const { return always_on_top_; }

std::string WebWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
  return title ? title : "";
}

// Once the window is mapped, the frame extents include the window manager's decorations; before
// that, GTK's own idea of the position is used.
Position WebWindow::outer_position() const {
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {frame.x, frame.y};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

// The origin of the client area, inside any frame; while the window is unmapped it matches
// outer_position.
Position WebWindow::inner_position() const {
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return {x, y};
  }
  return outer_position();
}

// When mapped, this is the frame size including decorations; when unmapped, it is the same as
// inner_size.
Size WebWindow::outer_size() const {
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {frame.width, frame.height};
  }
  return inner_size();
}

Size WebWindow::inner_size() const {
  if (!window_) return {};
  int width = 0, height = 0;
  // gtk_window_get_size gives the client size without the frame.
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

// GTK's integer scale, or 1.0 once the window is gone.
double WebWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

std::optional<Monitor> WebWindow::current_monitor() const {
  if (!window_) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  // A realized window goes by its GdkWindow; otherwise the monitor is the one holding the top-left
  // point of its outer position.
  if (gdk) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    Position at = outer_position();
    monitor = gdk_display_get_monitor_at_point(display, at.x, at.y);
  }
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::string WebWindow::theme() const {
  // The result is dark when GTK prefers a dark theme, or when the theme name or GTK_THEME contains
  // "dark" in any case, as in GTK_THEME=Adwaita:dark.
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark || contains_dark(name) || contains_dark(std::getenv("GTK_THEME"));
  g_free(name);
  return dark ? "dark" : "light";
}

}  // namespace shell::gtk
