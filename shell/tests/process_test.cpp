#include "plugins/process.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace shell::plugins {
namespace {

struct ProcessApp {
  std::vector<std::vector<std::string>> relaunched;
  std::unique_ptr<App> app;
  ProcessApp() {
    Context context;
    context.capabilities.push_back({"main-capability", {"main"}, {"process:exit", "process:restart"}});
    auto plugin = std::make_unique<ProcessPlugin>(
        [this](const std::vector<std::string>& argv) { relaunched.push_back(argv); });
    app = Builder(make_mock_backend()).plugin(std::move(plugin)).build(context);
  }
  // Sends `command` from a worker while the loop runs here; returns the loop's exit status.
  int run_with(const std::string& command, Json args) {
    auto answer = std::async(std::launch::async, [&] {
      return app->invoke_sync({"plugin:process|" + command, "main", std::move(args)});
    });
    int code = app->run();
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
  EXPECT_EQ(p.relaunched.front(), ProcessPlugin::own_arguments());
  EXPECT_FALSE(p.relaunched.front().empty());
}

}  // namespace
}  // namespace shell::plugins
