#pragma once

namespace shell::gtk {

// Gives the dialog plug-in the GTK native file chooser (the portal one where a portal runs).
void install_file_chooser();

}  // namespace shell::gtk
