/*
 * Wires the desktop app together: command-line parsing, the data folder, logging, the command
 * table and the shell application. main parses the arguments, makes sure a data folder can be
 * found, claims the single-instance endpoint, and then either hands its arguments to a running
 * copy or calls build. build registers plug-ins, shared state, commands, the setup hook and the
 * close-to-tray rule on a shell::Builder. It then creates the context on a large stack and builds
 * the App from it. command_table merges every module's commands, and later tables override earlier
 * names.
 */
#include "lib.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "call_media.hpp"
#include "commands.hpp"
#include "commands_toast.hpp"
#include "context/identity.hpp"
#include "context/web_config.hpp"
#include "media_capture.hpp"
#include "notifications.hpp"
#include "plugins/dialog.hpp"
#include "plugins/fs.hpp"
#include "plugins/global_shortcut.hpp"
#include "plugins/http.hpp"
#include "plugins/opener.hpp"
#include "plugins/process.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "plugins/window_state.hpp"
#include "popout.hpp"
#include "protocol.hpp"
#include "shell/builder.hpp"
#include "shortcuts.hpp"
#include "toast_overlay.hpp"
#include "tray.hpp"

namespace lib {
namespace {

// Printed to stdout by --help and appended to the error text for an unknown option.
constexpr const char* kUsage =
    "Usage: qelt-desktop [OPTIONS]\n"
    "\n"
    "QELT Desktop - Social Gaming Platform\n"
    "\n"
    "Options:\n"
    "  --automation      allow WebDriver sessions (WebKitWebDriver, browserName \"qelt-desktop\")\n"
    "  --data-dir DIR    keep accounts, session and web data in DIR\n"
    "  --version         print the version and exit\n"
    "  --help            print this help and exit\n";

// Later tables win: a name that is already present is replaced by the command from `from`.
void merge(shell::CommandTable& into, shell::CommandTable from) {
  for (auto& [name, command] : from) into.insert_or_assign(name, std::move(command));
}

}  // namespace

// Arguments are read left to right, and --version and --help return at once. So "--foo --help"
// reports the unknown option, while "--help --foo" prints help. Every error returns exit code 2
// and no options.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--version") return {std::nullopt, "qelt-desktop " + std::string(context::kVersion) + "\n", 0};
    if (arg == "--help" || arg == "-h") return {std::nullopt, kUsage, 0};
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--data-dir" || arg.starts_with("--data-dir=")) {
      std::string dir;
      if (arg == "--data-dir") {
        // A --data-dir at the end with nothing after it fails rather than reading past the end.
        if (i + 1 >= args.size()) return {std::nullopt, "qelt-desktop: --data-dir needs a folder\n", 2};
        dir = args[++i];
      } else {
        dir = arg.substr(std::string_view("--data-dir=").size());
      }
      if (dir.empty()) return {std::nullopt, "qelt-desktop: --data-dir needs a folder\n", 2};
      // Made absolute against the working folder at start, so a relative DIR is not affected by
      // later changes of working folder.
      options.data_dir = std::filesystem::absolute(dir);
    } else if (!arg.starts_with("-")) {
      // A deep link from the desktop (or any other text): handed to the running copy unchanged.
      options.arguments.push_back(arg);
    } else {
      // Anything else that starts with "-", including a lone "-", is refused.
      return {std::nullopt, "qelt-desktop: unknown option '" + arg + "'\n" + kUsage, 2};
    }
  }
  return {options, "", 0};
}

// The order is XDG_DATA_HOME, then HOME, then the account home passed in. For example,
// HOME="/home/u" with no XDG value gives /home/u/.local/share/ followed by kIdentifier.
shell::Result<std::filesystem::path> data_dir_from(const char* xdg_data_home, const char* home,
                                                    const char* account_home) {
  // Relative values are ignored, as the XDG rules say: they would follow the working folder.
  auto absolute = [](const char* dir) { return dir && *dir == '/'; };
  if (absolute(xdg_data_home)) return std::filesystem::path(xdg_data_home) / context::kIdentifier;
  // An unset, empty or relative HOME falls through to the account's home folder.
  for (const char* dir : {home, account_home}) {
    if (absolute(dir)) return std::filesystem::path(dir) / ".local" / "share" / context::kIdentifier;
  }
  // A shared folder such as /tmp would let another user plant the folder that holds the sessions.
  return shell::fail("no folder for the app's data: neither XDG_DATA_HOME nor HOME is set and the account has "
                     "no home folder; start with --data-dir DIR");
}

shell::Result<std::filesystem::path> default_data_dir() {
  const char* account_home = nullptr;
  // pw_dir points into this buffer, so the buffer must live until data_dir_from has copied the
  // path. A failed or empty lookup leaves account_home null.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    account_home = found->pw_dir;
  return data_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), account_home);
}

void init_logger() {
  auto logger = spdlog::stderr_color_mt("qelt");
  spdlog::set_default_logger(logger);
  // Only errors show by default, so the warning in setup stays hidden unless SPDLOG_LEVEL asks for
  // more. load_env_levels applies that variable after the default has been set.
  spdlog::set_level(spdlog::level::err);
  spdlog::cfg::load_env_levels();
}

shell::Result<shell::Json> minimize_to_tray(shell::App& app) {
  // The window work runs on the main thread. .get() blocks the calling command until that work is
  // done, which also keeps the by-reference capture valid.
  return app.on_main([&]() -> shell::Result<shell::Json> {
    auto* main = app.window("main");
    if (!main) return shell::fail("Window not found");
    // The window is hidden, not closed, so it can still be brought back from the tray.
    main->hide();
    return shell::Json(nullptr);
  }).get();
}

shell::CommandTable command_table() {
  // commands::command_table is the base; each merge below may override a name it defines.
  shell::CommandTable table = commands::command_table();
  merge(table, tray::command_table());
  merge(table, notifications::command_table());
  merge(table, toast_overlay::command_table());
  merge(table, commands::toast_command_table());
  merge(table, shortcuts::command_table());
  merge(table, media_capture::command_table());
  merge(table, popout::command_table());
  merge(table, call_media::command_table());
  // A call belongs to the signed-in account: it ends with its session.
  for (const char* name : {"clear_session", "switch_account"}) {
    // inner is captured by value before table[name] is overwritten, so the wrapper calls the
    // previous command and not itself.
    table[name] = [inner = table.at(name)](shell::App& app, const shell::Invocation& call) {
      auto answer = inner(app, call);
      if (answer) call_media::stop(app);
      return answer;
    };
  }
  // Added last, so it replaces any command of the same name from the merged tables.
  table["minimize_to_tray"] = [](shell::App& app, const shell::Invocation&) { return minimize_to_tray(app); };
  return table;
}

shell::Status setup(shell::App& app) {
  // A tray failure stops setup with an error, while a shortcut failure is only logged.
  if (auto ok = tray::create_tray(app); !ok) return shell::fail("could not create the tray icon: " + ok.error());
  if (auto ok = shortcuts::register_shortcuts(app); !ok) {
    spdlog::warn("Could not register global shortcuts: {}", ok.error());
  }
  return {};
}

std::unique_ptr<shell::App> build(const Options& options, std::unique_ptr<shell::Backend> backend,
                                  const std::function<shell::Context()>& make_context,
                                  std::shared_ptr<shell::plugins::InstanceEndpoint> instance) {
  shell::Builder builder(std::move(backend));
  // Plug-ins in start-up order: opener, notification, global shortcut, deep link, file system, HTTP,
  // updater, process, dialog, key-value store, window state, single instance.
  builder.plugin(std::make_unique<shell::plugins::OpenerPlugin>());
  builder.plugin(std::make_unique<shell::plugins::GlobalShortcutPlugin>());
  builder.plugin(std::make_unique<shell::plugins::FsPlugin>());
  builder.plugin(std::make_unique<shell::plugins::HttpPlugin>());
  builder.plugin(std::make_unique<shell::plugins::UpdaterPlugin>());
  builder.plugin(std::make_unique<shell::plugins::ProcessPlugin>());
  builder.plugin(std::make_unique<shell::plugins::DialogPlugin>());
  builder.plugin(std::make_unique<shell::plugins::StorePlugin>());
  builder.plugin(std::make_unique<call_media::CallMediaPlugin>());
  // The overlay is placed from the primary monitor on every show, never from a remembered position.
  // So is a popped-out chat, from the main window's place each time it opens.
  builder.plugin(std::make_unique<shell::plugins::WindowStatePlugin>(
      std::set<std::string>{toast_overlay::kLabel, std::string(popout::kLabelPrefix) + "*"}));
  // A second launch's arguments reach protocol::on_second_launch through the endpoint claimed in
  // main.
  builder.plugin(
      std::make_unique<shell::plugins::SingleInstancePlugin>(std::move(instance), protocol::on_second_launch));
  // Registers one OverlayState and one PttState as shared app state.
  builder.manage(std::make_shared<toast_overlay::OverlayState>()).manage(std::make_shared<shortcuts::PttState>());
  builder.invoke_handler(command_table());
  builder.setup(setup);
  // Only close requests are handled here; every other window event passes through untouched.
  builder.on_window_event([](shell::App& app, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::close_requested) return;
    // A popped-out chat closes for good; it opens again from the chat.
    if (popout::is_chat_window(event.label)) return;
    // Closing never destroys the main window or the overlay: the app lives on in the tray.
    event.prevent_close = true;
    // The window is looked up by label; if it is already gone, the close is still prevented.
    if (auto* window = app.window(event.label)) window->hide();
  });
  // An explicit folder is used first, then the default. If neither is available, build throws, and
  // main turns that into exit status 101; main normally catches this case earlier with status 1.
  if (options.data_dir) {
    builder.data_dir(*options.data_dir);
  } else if (auto dir = default_data_dir()) {
    builder.data_dir(*dir);
  } else {
    throw std::runtime_error(dir.error());
  }
  // WebDriver sessions are allowed only with --automation, under the executable name.
  if (options.automation) builder.automation(std::string(context::kExecutable));

  // If creating the context fails, the error is printed and the process exits with status 1
  // without returning to the caller.
  auto context = shell::build_on_large_stack(make_context);
  if (!context) {
    std::cerr << context.error() << '\n';
    std::exit(1);
  }
  // Added after the context exists because its settings come from the "web-ui" entry; a missing
  // entry gives an empty object.
  builder.plugin(std::make_unique<context::WebConfigPlugin>(context->plugin_config.value("web-ui", shell::Json::object())));
  return builder.build(std::move(*context));
}

int main(int argc, char** argv, const std::function<std::unique_ptr<shell::Backend>()>& make_backend,
         const std::function<shell::Context()>& make_context) {
  init_logger();
  // argv[0] is skipped, so only the real arguments are parsed.
  auto command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.run) {
    (command_line.exit_code == 0 ? std::cout : std::cerr) << command_line.message;
    return command_line.exit_code;
  }
  // Checked before the instance is claimed, so a missing home folder fails with status 1 before
  // another copy is contacted.
  if (!command_line.run->data_dir) {
    if (auto dir = default_data_dir(); !dir) {
      std::cerr << "qelt-desktop: " << dir.error() << '\n';
      return 1;
    }
  }
  // Before any window exists: a later launch only hands over its arguments.
  std::vector<std::string> handed{argc > 0 ? argv[0] : "qelt-desktop"};
  handed.insert(handed.end(), command_line.run->arguments.begin(), command_line.run->arguments.end());
  auto instance = protocol::claim(command_line.run->data_dir, handed);
  // A running copy took the arguments, so this one exits with 0 without opening a window.
  if (instance.kind == shell::plugins::InstanceClaim::handed_over) return 0;
  std::unique_ptr<shell::App> app;
  try {
    app = build(*command_line.run, make_backend(), make_context, std::move(instance.endpoint));
  } catch (const std::exception& e) {
    // Any exception from build, such as a missing data folder, ends with status 101.
    std::cerr << "thread 'main' panicked: generated context panicked during creation: " << e.what() << '\n';
    return 101;
  }
  // A link that started this copy waits for the page to listen, as a handed-over one does.
  if (!command_line.run->arguments.empty()) protocol::handle_launch_link(*app, command_line.run->arguments.front());
  int code = app->run();
  // The tray is released after the event loop returns and before main exits.
  tray::release_tray(*app);
  if (code != 0) spdlog::error("QELT stopped with status {}", code);
  return code;
}

}  // namespace lib
