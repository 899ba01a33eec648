/*
 * Shows the desktop's file chooser for the dialog plug-in. choose turns a request into a native
 * chooser and runs it modally. It answers nullopt when the user cancels and the chosen paths when
 * they accept. install_file_chooser hands that function to the plug-in.
 */
#include "platform/gtk/dialog_gtk.hpp"

#include <gtk/gtk.h>

#include "plugins/dialog.hpp"

namespace shell::gtk {
namespace {

using plugins::FileDialogRequest;

// Main thread: the backend's hand-off brings every dialog call here.
Result<std::optional<std::vector<std::string>>> choose(const FileDialogRequest& request) {
  // Save takes precedence over directory when both are set.
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request.title.empty() ? (request.save ? "Save" : "Open") : request.title.c_str();
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, nullptr, action, nullptr, nullptr);
  if (!native) return fail("could not open the file chooser");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Take save with a default path of /tmp/out/report.txt, which is not a directory: the chooser
  // opens in /tmp/out if that folder exists and suggests the name report.txt. Without save, that
  // file itself is preselected.
  if (!request.default_path.empty()) {
    if (g_file_test(request.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, request.default_path.c_str());
    } else if (request.save) {
      gchar* folder = g_path_get_dirname(request.default_path.c_str());
      gchar* base = g_path_get_basename(request.default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(folder);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, request.default_path.c_str());
    }
  }
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(f, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  std::optional<std::vector<std::string>> picked;
  // Any response other than accept, closing the dialog included, leaves picked empty, which the
  // caller receives as a cancel rather than a failure.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
      // Each name is copied into a std::string before its GLib buffer is freed.
      picked->emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(native);
  return picked;
}

}  // namespace

void install_file_chooser() { plugins::set_file_chooser(choose); }

}  // namespace shell::gtk
