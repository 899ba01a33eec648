// The GTK backend: one web context with the app's schemes, the GLib main loop, and the hooks to the
// desktop services (tray, shortcuts, notifications) that live beside it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/gtk/monitors.hpp"
#include "platform/gtk/runtime.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/services.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "shell/gtk_backend.hpp"

namespace shell {
namespace gtk {
namespace {

bool debug_requested() {
  const char* level = std::getenv("SPDLOG_LEVEL");
  if (!level) return false;
  std::string_view text = level;
  return text.find("debug") != std::string_view::npos || text.find("trace") != std::string_view::npos;
}

GdkPixbuf* pixbuf_of(const Image& image) {
  if (!image.valid()) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    // Queued tasks may hold windows: let them go while the runtime they point into still exists.
    runtime_.tasks->clear();
    if (loop_) g_main_loop_unref(loop_);
    if (runtime_.context) g_object_unref(runtime_.context);
    if (owns_compositing_setting_) g_unsetenv(kNoCompositing);  // a restart decides afresh
  }

  Status init(RequestHandler& handler, const BackendOptions& options) override {
    if (runtime_.context) return fail("the backend is already running");
    runtime_.handler = &handler;
    runtime_.options = options;
    runtime_.debug = debug_requested();
    runtime_.automation = !options.automation_id.empty();
    runtime_.tasks = std::make_shared<TaskQueue>();  // records this thread as the main thread
    runtime_.quit = [this] { quit(0); };

    if (!options.app_id.empty() && !g_get_prgname()) g_set_prgname(options.app_id.c_str());
    if (!options.app_name.empty()) g_set_application_name(options.app_name.c_str());
    // The views never use accelerated compositing (see make_settings). Saying so before WebKit starts
    // lets the web process launch while the UI process is still probing the display's GL, which
    // would otherwise come first: about 90 ms sooner to the first page here. A value the user set wins,
    // and one we set is not handed on to the programs links open in (a WebKit browser would obey it).
    owns_compositing_setting_ = g_getenv(kNoCompositing) == nullptr;
    g_setenv(kNoCompositing, "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    if (GdkPixbuf* icon = pixbuf_of(options.default_icon)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }

    WebKitWebsiteDataManager* data = nullptr;
    if (options.data_dir.empty()) {
      data = webkit_website_data_manager_new_ephemeral();
    } else {
      // localStorage and IndexedDB of the app's origin survive restarts here.
      auto base = options.data_dir / "webkit";
      data = webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                             "base-cache-directory", (base / "cache").c_str(), nullptr);
    }
    // Memory-pressure settings stay WebKit's own (they scale with the machine's memory): limits set
    // below the idle page's footprint, polled every 5 s, freed nothing measurable, since what the
    // page holds at rest is live; they would only add collections and cache drops.
    runtime_.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_schemes(runtime_);
    // Nothing is written to disk unasked: a page cannot start a download.
    auto refuse = +[](WebKitWebContext*, WebKitDownload* download) {
      spdlog::warn("refused a download of {}", webkit_uri_request_get_uri(webkit_download_get_request(download)));
      webkit_download_cancel(download);
    };
    g_signal_connect(runtime_.context, "download-started", G_CALLBACK(refuse), nullptr);
    // WebKit starts its network process with the first page; starting it here instead, while the
    // window is built and the display probed, takes it off the first page's path (about 50 ms here).
    // A name lookup is the public call that starts it.
    webkit_web_context_prefetch_dns(runtime_.context, "localhost");

    if (runtime_.automation) {
      webkit_web_context_set_automation_allowed(runtime_.context, TRUE);
      g_signal_connect(runtime_.context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return {};
  }

  int run(const std::function<Status()>& ready) override {
    quit_requested_ = false;
    exit_code_ = 0;
    if (auto ok = ready(); !ok) {
      spdlog::error("start-up failed: {}", ok.error());
      return 1;
    }
    if (!quit_requested_) {
      if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
      // Logging out, `kill` and Ctrl+C end the app the way quitting does: plug-ins save their state
      // and WebKit's processes are told to go, instead of dying mid-write.
      std::vector<guint> signals;
      for (int signal : {SIGTERM, SIGINT, SIGHUP})
        signals.push_back(g_unix_signal_add(signal, on_quit_signal, this));
      g_main_loop_run(loop_);
      for (guint source : signals) g_source_remove(source);
    }
    return exit_code_;
  }

  void quit(int code) override {
    exit_code_ = code;
    quit_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

  void post(std::function<void()> task) override { runtime_.tasks->post(std::move(task)); }
  bool is_main_thread() const override { return runtime_.tasks->is_main_thread(); }
  void run_pending() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  Result<std::unique_ptr<PlatformWindow>> create_window(const WindowConfig& config,
                                                        const std::string& init_script) override {
    if (!runtime_.context) return fail("the backend is not initialised");
    auto window = WebWindow::create(runtime_, config, init_script);
    if (!window) return fail(window.error());
    return std::unique_ptr<PlatformWindow>(std::move(*window));
  }

  Result<std::unique_ptr<PlatformTray>> create_tray(const TrayConfig& config) override {
    return create_sni_tray(config, runtime_.options);
  }
  Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) override {
    return grab_shortcut(accelerator, std::move(handler));
  }
  Status unregister_shortcut(const std::string& accelerator) override { return ungrab_shortcut(accelerator); }
  void notify(const Notification& notification, std::function<void(Status)> done) override {
    send_notification(notification, std::move(done));
  }

  Status open_url(const std::string& url) override {
    const char* scheme = g_uri_peek_scheme(url.c_str());  // interned, lower case
    std::string_view name = scheme ? scheme : "";
    if (name != "http" && name != "https" && name != "mailto")
      return fail("only http, https and mailto links open outside the app");
    GError* error = nullptr;
    GAppLaunchContext* launch = g_app_launch_context_new();
    if (owns_compositing_setting_) g_app_launch_context_unsetenv(launch, kNoCompositing);
    bool launched = g_app_info_launch_default_for_uri(url.c_str(), launch, &error);
    g_object_unref(launch);
    if (!launched) {
      std::string message = error ? error->message : "no application opens it";
      if (error) g_error_free(error);
      return fail("could not open " + url + ": " + message);
    }
    return {};
  }

  std::vector<Monitor> monitors() const override { return all_monitors(); }
  std::optional<Monitor> primary_monitor() const override { return gtk::primary_monitor(); }
  std::optional<Position> cursor_position() const override { return gtk::cursor_position(); }

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkBackend* self) {
    // WebDriver matches this name against the capabilities' browserName.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->runtime_.options.automation_id.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // The session drives the app's first window rather than a fresh one.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, GtkBackend* self) {
    return self->runtime_.first_view();
  }

  static gboolean on_quit_signal(gpointer self) {
    spdlog::info("quitting on a signal");
    static_cast<GtkBackend*>(self)->quit(0);
    return G_SOURCE_CONTINUE;
  }

  static constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

  Runtime runtime_;
  GMainLoop* loop_ = nullptr;
  bool owns_compositing_setting_ = false;
  int exit_code_ = 0;
  bool quit_requested_ = false;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace shell
