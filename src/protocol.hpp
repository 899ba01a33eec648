#pragma once
// Deep links of the "qelt" scheme and second launches: one copy runs per user, later launches hand it
// their arguments and leave.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugins/single_instance.hpp"
#include "shell/app.hpp"

namespace protocol {

// Logs the link, shows and focuses "main" and emits "deep-link" with the text unchanged; a page that
// does not listen yet (still loading) receives it once it does. Main thread.
void handle_deep_link(shell::App& app, const std::string& url);

// The link this copy was started with, before any window exists: kept for the main window's page
// and delivered once it listens. Any thread.
void handle_launch_link(shell::App& app, const std::string& url);

// A later launch reached this copy: argument 1, if any, is a deep link; then "main" comes forward.
// Main thread.
void on_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The instance name: the identifier, plus a hash of the data folder when one was chosen, so copies
// with separate data (tests, a second profile) do not stand in for each other.
std::string instance_name(const std::optional<std::filesystem::path>& data_dir);

// Early in start-up, before any window exists: hands `args` over to a running copy (`handed_over`: exit
// with status 0), or becomes the running copy. When neither works it warns and starts alone.
shell::plugins::InstanceClaim claim(const std::optional<std::filesystem::path>& data_dir,
                                    const std::vector<std::string>& args);

}  // namespace protocol
