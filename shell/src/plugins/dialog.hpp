#pragma once
// Native open and save dialogs for the page. The chooser itself belongs to the platform: the GTK
// backend registers one with set_file_chooser(); without one every dialog call fails.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string default_path;
  bool multiple = false;   // open only
  bool directory = false;  // open only: choose folders
  std::vector<DialogFilter> filters;
};

// Runs on the main thread; nullopt when the user cancels.
using FileChooser = std::function<Result<std::optional<std::vector<std::string>>>(const FileDialogRequest&)>;
void set_file_chooser(FileChooser chooser);

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  void register_commands(CommandTable& table) override;
};

}  // namespace shell::plugins
