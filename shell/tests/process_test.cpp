/*
 * Tests the process plug-in's exit and restart commands. ProcessApp builds an app whose
 * ProcessPlugin relaunch callback only records the executable path and argument list, so a restart
 * can be checked without replacing the test process. run_with sends the command from an async
 * worker while the calling thread runs the loop, because invoke_sync needs a running loop to
 * answer, and run() returns the status the command left. The last test runs a separate helper
 * binary for a real restart against a replaced file.
 */
#include "plugins/process.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace shell::plugins {
namespace {

struct ProcessApp {
  // Filled by the relaunch callback, one entry per restart, in step with relaunched_from.
  std::vector<std::vector<std::string>> relaunched;
  std::vector<std::filesystem::path> relaunched_from;
  std::unique_ptr<App> app;
  ProcessApp() {
    Context context;
    context.capabilities.push_back({"main-capability", {"main"}, {"process:exit", "process:restart"}});
    auto plugin = std::make_unique<ProcessPlugin>(
        [this](const std::filesystem::path& executable, const std::vector<std::string>& argv) {
          relaunched_from.push_back(executable);
          relaunched.push_back(argv);
        });
    app = Builder(make_mock_backend()).plugin(std::move(plugin)).build(context);
  }
  // Sends `command` from a worker while the loop runs here; returns the loop's exit status.
  int run_with(const std::string& command, Json args) {
    // args is captured by reference and moved inside the worker; it stays alive because
    // answer.get() waits for the worker before run_with returns.
    auto answer = std::async(std::launch::async, [&] {
      return app->invoke_sync({"plugin:process|" + command, "main", std::move(args)});
    });
    int code = app->run();
    // The command must still answer successfully even though it ended the loop.
    EXPECT_TRUE(answer.get());
    return code;
  }
};

TEST(ProcessPlugin, ExitEndsTheLoopWithTheStatus) {
  for (int status : {0, 3}) {
    ProcessApp p;
    EXPECT_EQ(p.run_with("exit", {{"code", status}}), status);
    EXPECT_TRUE(p.relaunched.empty());
  }
}

TEST(ProcessPlugin, RestartStopsCleanlyAndRelaunchesWithTheSameArguments) {
  ProcessApp p;
  EXPECT_EQ(p.run_with("restart", Json::object()), 0);
  ASSERT_EQ(p.relaunched.size(), 1u);
  // The relaunch reuses the process's own arguments, and the executable is the target
  // /proc/self/exe links to.
  EXPECT_EQ(p.relaunched.front(), ProcessPlugin::own_arguments());
  EXPECT_FALSE(p.relaunched.front().empty());
  EXPECT_EQ(p.relaunched_from, std::vector{std::filesystem::read_symlink("/proc/self/exe")});
}

// A real restart: the helper is copied to its own folder and started; while it runs, its file is
// replaced the way an update does it (a rename over it), then it is told to restart.
TEST(ProcessPlugin, RestartAfterTheFileWasReplacedStartsTheNewBuild) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/process-restart-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  auto app = dir / "app";
  auto helper = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "process_restart_helper";
  std::filesystem::copy_file(helper, app);
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  pid_t pid = ::fork();
  // In the child, the pipe ends become the helper's stdin and stdout before exec; exit status 127
  // marks an exec that failed.
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::execl(app.c_str(), app.c_str(), "--flag", nullptr);
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  FILE* out = ::fdopen(from_child[0], "r");
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, out));
  // The first line proves the copied helper started with its single argument.
  EXPECT_STREQ(line, "old build --flag\n");

  auto next = dir / "app.new";
  std::ofstream(next) << "#!/bin/sh\necho \"new build $*\"\n";
  std::filesystem::permissions(next, std::filesystem::perms(0755));
  // The rename swaps the directory entry while the running helper keeps its old file, so a
  // relaunch that starts the path again runs the shell script, which echoes "new build" with the
  // same arguments.
  std::filesystem::rename(next, app);
  // Any line on stdin makes the helper call restart; 8 is the length of "restart\n".
  ASSERT_EQ(::write(to_child[1], "restart\n", 8), 8);
  ASSERT_TRUE(std::fgets(line, sizeof line, out));
  EXPECT_STREQ(line, "new build --flag\n");
  ::close(to_child[1]);
  std::fclose(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Whichever program ends under this pid after the restart must exit normally with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::plugins
