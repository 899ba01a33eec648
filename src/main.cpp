/*
 * Process entry for the GTK build. It installs the GTK file chooser, reads settings from the
 * environment, then hands start-up to lib::main with a GTK backend factory and a context builder.
 */
#include <iostream>

#include "context/embedded.hpp"
#include "context/generate_context.hpp"
#include "lib.hpp"
#include "platform/gtk/dialog_gtk.hpp"
#include "shell/gtk_backend.hpp"

int main(int argc, char** argv) {
  shell::gtk::install_file_chooser();
  auto settings = context::Settings::from_environment();
  // Bad settings stop the process with status 2, before any logger, backend or window exists.
  if (!settings) {
    std::cerr << "qelt-desktop: " << settings.error() << '\n';
    return 2;
  }
  return lib::main(
      argc, argv, [] { return shell::make_gtk_backend(); },
      [&] { return context::generate_context(*settings, context::embedded_assets(), context::default_window_icon()); });
}
