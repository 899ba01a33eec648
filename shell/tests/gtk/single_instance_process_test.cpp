// Two real copies of qelt-desktop on one display: the second hands over and leaves, the first comes
// forward (and takes the link). Also the window toggle pressed from outside, and a start-up while
// another client holds the toggle. Needs build/qelt-desktop beside this binary's folder.
// Runs under: xvfb-run -a dbus-run-session -- shell_gtk_tests
#include <gtest/gtest.h>
// After gtest: Xlib's None and Status macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#undef Status

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path app_binary() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "qelt-desktop"; }

bool eventually(const std::function<bool()>& done, int tenths = 150) {
  for (int i = 0; i < tenths; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct Copy {
  pid_t pid = -1;
  fs::path log;
  std::string text() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t count(const std::string& needle) const {
    auto all = text();
    size_t n = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }
};

// A private home for the copies: runtime folder (the single-instance socket) and data folder.
struct Home {
  fs::path root;
  explicit Home(const std::string& name) {
    root = fs::temp_directory_path() / ("qelt-si-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root / "run");
    fs::create_directories(root / "data");
    chmod((root / "run").c_str(), 0700);
  }
  ~Home() { fs::remove_all(root); }

  Copy start(const std::vector<std::string>& args, const std::string& log_name) {
    Copy copy;
    copy.log = root / (log_name + ".log");
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view v = *e;
      if (v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("XDG_DATA_HOME=") ||
          v.starts_with("SPDLOG_LEVEL="))
        continue;
      env_text.emplace_back(v);
    }
    env_text.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env_text.push_back("SPDLOG_LEVEL=info");
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text{app_binary().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, copy.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    EXPECT_EQ(posix_spawn(&copy.pid, argv[0], &files, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    return copy;
  }
};

int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

void stop(Copy& copy) {
  if (copy.pid <= 0) return;
  kill(copy.pid, SIGTERM);
  if (wait_exit(copy.pid) == -2) ADD_FAILURE() << "copy did not stop";
  copy.pid = -1;
}

// The X side: find a copy's "QELT" window by its process id and read its state.
struct X {
  Display* display = XOpenDisplay(nullptr);
  ~X() {
    if (display) XCloseDisplay(display);
  }

  Window find(pid_t pid, const std::string& title) {
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    Window root_return, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (pid_atom &&
          XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data && items == 1) {
        pid_t owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        char* name = nullptr;
        if (owner == pid && XFetchName(display, children[i], &name) && name) {
          if (title == name) found = children[i];
          XFree(name);
        }
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }
  bool viewable(Window w) {
    XWindowAttributes a;
    return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
  }
  // Whether the keyboard focus is `w` or inside it.
  bool focused(Window w) {
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    for (Window at = focus; at && at != PointerRoot;) {
      if (at == w) return true;
      Window root, parent, *children = nullptr;
      unsigned n;
      if (!XQueryTree(display, at, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      at = parent;
    }
    return false;
  }
};

void press_toggle() { ASSERT_EQ(std::system("xdotool key ctrl+shift+l"), 0); }

// Disabled until it has run against a qelt-desktop built with the single-instance hand-over.
TEST(SingleInstance, DISABLED_SecondLaunchesHandOverAndTheToggleWorksFromOutside) {
  ASSERT_TRUE(fs::exists(app_binary())) << app_binary();
  Home home("main");
  X x;
  ASSERT_TRUE(x.display);
  Copy first = home.start({}, "first");
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find(first.pid, "QELT")) && x.viewable(main); }))
      << first.text();
  ASSERT_TRUE(eventually([&] { return first.count("Registered global shortcut: Ctrl+Shift+L") == 1; }))
      << first.text();

  // Ctrl+Shift+L twice: hidden, then back.
  press_toggle();
  EXPECT_TRUE(eventually([&] { return !x.viewable(main); }));
  press_toggle();
  EXPECT_TRUE(eventually([&] { return x.viewable(main) && x.focused(main); }));

  // Closed to the tray, a bare second launch brings it forward and emits nothing.
  press_toggle();
  ASSERT_TRUE(eventually([&] { return !x.viewable(main); }));
  Copy bare = home.start({}, "bare");
  EXPECT_EQ(wait_exit(bare.pid), 0) << bare.text();
  EXPECT_TRUE(eventually([&] { return x.viewable(main) && x.focused(main); }));
  EXPECT_EQ(first.count("Handling deep link"), 0u);

  // A link: handed over once, unchanged.
  press_toggle();
  ASSERT_TRUE(eventually([&] { return !x.viewable(main); }));
  Copy linked = home.start({"qelt://open/messages/42"}, "linked");
  EXPECT_EQ(wait_exit(linked.pid), 0) << linked.text();
  EXPECT_TRUE(eventually([&] { return first.count("Handling deep link: qelt://open/messages/42") == 1; }))
      << first.text();
  EXPECT_TRUE(eventually([&] { return x.viewable(main) && x.focused(main); }));
  EXPECT_EQ(x.find(linked.pid, "QELT"), 0u);

  // A copy of its own (another runtime folder) starts although the toggle is taken, with the warning.
  Home elsewhere("elsewhere");
  Copy other = elsewhere.start({}, "other");
  Window other_main = 0;
  EXPECT_TRUE(eventually([&] { return (other_main = x.find(other.pid, "QELT")) && x.viewable(other_main); }))
      << other.text();
  EXPECT_EQ(other.count("Could not register global shortcuts: "), 1u) << other.text();
  stop(other);
  stop(first);
}

}  // namespace
