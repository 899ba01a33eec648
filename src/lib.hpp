#pragma once
// Process entry and start-up: logger, plug-ins, state, the host command table, set-up, windows.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/single_instance.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace lib {

struct Options {
  bool automation = false;
  std::optional<std::filesystem::path> data_dir;
  std::vector<std::string> arguments;  // the rest (a deep link), handed to a running copy
};

// What the command line asks for: run with options, or print `message` and exit with `exit_code`.
struct CommandLine {
  std::optional<Options> run;
  std::string message;
  int exit_code = 0;
};
CommandLine parse_command_line(const std::vector<std::string>& args);

// Where the data folder lives without --data-dir: $XDG_DATA_HOME/org.qelt.desktop, else
// $HOME/.local/share/org.qelt.desktop, else the same under the account's home folder (`account_home`,
// from the password database). Never a shared folder such as /tmp: with none of these it fails.
shell::Result<std::filesystem::path> data_dir_from(const char* xdg_data_home, const char* home,
                                                    const char* account_home);
shell::Result<std::filesystem::path> default_data_dir();

// Logger on standard error; level from SPDLOG_LEVEL, errors only when it is unset.
void init_logger();

// Every host command, by exact name.
shell::CommandTable command_table();

// Runs once on the main thread before the loop: the tray icon (fatal on failure), then the
// window-toggle shortcut (a warning on failure).
shell::Status setup(shell::App& app);

// Hides the main window; it lives on in the tray.
shell::Result<shell::Json> minimize_to_tray(shell::App& app);

// Assembles the application on `backend` with the context `make_context` builds (on an 8 MiB stack).
// `instance` is the single-instance endpoint this copy owns, if any.
std::unique_ptr<shell::App> build(const Options& options, std::unique_ptr<shell::Backend> backend,
                                  const std::function<shell::Context()>& make_context,
                                  std::shared_ptr<shell::plugins::InstanceEndpoint> instance = nullptr);

// Process entry.
int main(int argc, char** argv, const std::function<std::unique_ptr<shell::Backend>()>& make_backend,
         const std::function<shell::Context()>& make_context);

}  // namespace lib
