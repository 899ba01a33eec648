/*
 * Tests the shell-open and filesystem plug-ins through a live app whose mock event loop runs on a
 * background thread. RunningApp grants the main window the open permission and three fs
 * permissions, builds the app with both plug-ins and starts run() on its own thread. call() then
 * sends a command synchronously and returns its Result. The opener test checks which URLs reach
 * the mock's opened_urls list, and the fs test checks that each path given is refused once its
 * arguments are read.
 */
#include "plugins/opener.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "plugins/fs.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace shell::plugins {
namespace {
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An app whose mock event loop runs on its own thread, so commands can hand work to it.
struct RunningApp {
  // Raw view into the backend, taken before the unique_ptr is moved into the builder; the app owns
  // it, so it is valid only while app lives.
  MockBackend* mock = nullptr;
  std::unique_ptr<App> app;
  std::thread loop;

  RunningApp() {
    Context context;
    Capability grant{
        "main-capability", {"main"}, {"shell:open", "fs:exists", "fs:read_text_file", "fs:write_text_file"}};
    context.capabilities.push_back(grant);
    auto backend = make_mock_backend();
    mock = backend.get();
    app = Builder(std::move(backend))
              .plugin(std::make_unique<OpenerPlugin>())
              .plugin(std::make_unique<FsPlugin>())
              .build(context);
    // The lambda captures this, so a RunningApp must not be moved after construction; the thread
    // reads app, which is set just above.
    loop = std::thread([this] { app->run(); });
  }
  ~RunningApp() {
    // Stopping the loop must come before join, or join would wait on a loop that never returns.
    app->exit(0);
    loop.join();
  }
  Result<Json> call(const std::string& command, Json args) {
    return app->invoke_sync({command, "main", std::move(args)});
  }
};

TEST(OpenerPlugin, OpensOnlyWebAndMailLinks) {
  RunningApp r;
  for (const char* url :
       {"https://qelt.gg/u/alice", "http://example.com/", "mailto:help@qelt.gg", "HTTPS://QELT.GG"}) {
    SCOPED_TRACE(url);
    auto opened = r.call("plugin:shell|open", {{"path", url}});
    EXPECT_TRUE(opened) << opened.error();
  }
  // Other schemes, bare and home paths, a scheme with no host or address, and a valid URL followed
  // by a newline and another URL are all refused with the same message prefix.
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "~/.bashrc", "qelt://chat/1", "steam://run/1",
                          "javascript:alert(1)", "data:text/html,hi", "smb://host/share", "http:relative",
                          "https://", "mailto:", "https://x.com/\nfile:///etc"}) {
    SCOPED_TRACE(url);
    auto opened = r.call("plugin:shell|open", {{"path", url}});
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error(), StartsWith("Not allowed to open"));
  }
  // A `with` argument is refused even for an https URL, and it adds nothing to opened_urls, which
  // holds only the four allowed URLs, in order, with the uppercase scheme kept as given.
  auto with = r.call("plugin:shell|open", {{"path", "https://qelt.gg"}, {"with", "firefox"}});
  ASSERT_FALSE(with);
  EXPECT_THAT(r.mock->opened_urls, ElementsAre("https://qelt.gg/u/alice", "http://example.com/",
                                               "mailto:help@qelt.gg", "HTTPS://QELT.GG"));
}

TEST(FsPlugin, RefusesEveryPathAfterCheckingArguments) {
  RunningApp r;
  struct Case {
    const char* command;
    Json args;
  };
  for (const auto& [command, args] : std::vector<Case>{
           {"plugin:fs|exists", {{"path", "/tmp"}}},
           {"plugin:fs|read_text_file", {{"path", "/etc/hostname"}}},
           {"plugin:fs|read_text_file", {{"path", "relative.txt"}}},
           {"plugin:fs|write_text_file", {{"path", "/tmp/qelt-fs-test"}, {"data", "x"}}},
       }) {
    SCOPED_TRACE(command);
    auto answer = r.call(command, args);
    ASSERT_FALSE(answer);
    // The error names the requested path, so refusal happens after the path argument is read; a
    // missing path instead gives an error mentioning the argument.
    EXPECT_THAT(answer.error(), StartsWith("forbidden path: " + args["path"].get<std::string>()));
  }
  auto missing = r.call("plugin:fs|exists", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("path"));
  // The refused write case must not have created its file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/qelt-fs-test"));
}

}  // namespace
}  // namespace shell::plugins
