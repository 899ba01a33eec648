// The floor under the app's start-up: the least a WebKitGTK program pays to show a page from a
// custom scheme. Prints the milliseconds from process start to the page's load-finished, then exits.
// With --stay SECONDS it keeps the page up that long after printing, so memory can be sampled.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Process start in milliseconds since boot, from /proc (so loading the libraries counts too).
double process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised command name; starttime is field 22 overall, the 20th after it.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return std::strtod(field.c_str(), nullptr) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double now_since_boot_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

constexpr char kPage[] = "<!doctype html><html><head><title>floor</title></head><body></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

int stay_seconds = 0;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("%.0f\n", now_since_boot_ms() - process_start_ms());
  std::fflush(stdout);
  if (stay_seconds > 0)
    g_timeout_add_seconds(
        guint(stay_seconds),
        [](gpointer) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  else
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") != 0) continue;
    std::string_view value = argv[i + 1];
    if (std::from_chars(value.data(), value.data() + value.size(), stay_seconds).ec != std::errc{}) {
      std::fprintf(stderr, "--stay wants a number of seconds\n");
      return 2;
    }
  }
  gtk_init(&argc, &argv);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "app");

  // The same rendering choice as the app, so the comparison is about what the app adds.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_main();

  gtk_widget_destroy(window);
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(data);
  return 0;
}
