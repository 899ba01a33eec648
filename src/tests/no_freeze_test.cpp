// Page requests that wait on the network never hold the workers that every other command needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "context/generate_context.hpp"
#include "lib.hpp"
#include "shell/mock_backend.hpp"

namespace {

using namespace std::chrono_literals;

// A platform that takes connections and never answers: requests sit in its backlog forever.
class SilentServer {
 public:
  // Binding to loopback with the zeroed port lets the kernel choose a free port, and getsockname
  // then reads that port back. With a backlog of 64 and accept never called, clients finish
  // connecting in the kernel queue but never get a byte back.
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("silent server did not start");
    // sin_port is in network byte order, so ntohs turns it into the number used in origin().
    port_ = ntohs(address.sin_port);
  }
  // Closing the listening socket also drops any connections still waiting in its backlog.
  ~SilentServer() { ::close(fd_); }
  // Copying is deleted so that two objects can never close the same descriptor.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Sixteen fetch_send requests to the silent server stay unanswered while each of six ordinary
// commands must answer within a second.
TEST(NoFreeze, CommandsAnswerWhileSixteenPlatformRequestsHang) {
  SilentServer platform;
  // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/qelt-freeze-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  lib::Options options;
  options.data_dir = dir;
  context::Settings settings;
  settings.platform_url = platform.origin();
  auto app = lib::build(options, shell::make_mock_backend(), [&] {
    // The context factory passes a 32 by 32 RGBA image: 32 * 32 * 4 = 4096 bytes, all 0xff.
    return context::generate_context(settings, nullptr, {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)});
  });
  {
    // The runner lives in an inner scope so that it is gone before app.reset() below.
    shell::MockRunner runner(*app);
    ASSERT_TRUE(runner.ready()) << runner.ready_error();

    std::vector<std::future<shell::Result<shell::Json>>> hanging;
    for (int i = 0; i < 16; ++i) {
      // invoke_sync only creates the request and returns its rid. The transfer itself starts with
      // fetch_send.
      auto rid = app->invoke_sync({"plugin:http|fetch", "main",
                                   {{"clientConfig", {{"method", "POST"}, {"url", platform.origin() + "/op"}}}}});
      ASSERT_TRUE(rid) << rid.error();
      // The promise is held through a shared_ptr that the callback copies, so it outlives this
      // loop iteration if an answer ever comes.
      auto answer = std::make_shared<std::promise<shell::Result<shell::Json>>>();
      hanging.push_back(answer->get_future());
      // invoke, not invoke_sync, so the test thread never blocks on a reply that the silent server
      // will not send.
      app->invoke({"plugin:http|fetch_send", "main", {{"rid", *rid}}},
                  [answer](shell::Result<shell::Json> r) { answer->set_value(std::move(r)); });
    }

    // Window, tray, store and shortcut commands, each timed from send to answer.
    struct Case {
      const char* command;
      shell::Json args;
    };
    for (const auto& [command, args] : std::vector<Case>{
             {"plugin:window|is_visible", shell::Json::object()},
             {"update_tray_badge", {{"unreadMessages", 2}, {"unreadNotifications", 0}}},
             {"plugin:store|load", {{"path", "settings.json"}}},
             {"set_ptt_shortcut", {{"accelerator", "Control+Shift+F9"}}},
             {"clear_ptt_shortcut", shell::Json::object()},
             {"get_session", shell::Json::object()},
         }) {
      SCOPED_TRACE(command);
      std::promise<shell::Result<shell::Json>> answer;
      auto future = answer.get_future();
      auto sent = std::chrono::steady_clock::now();
      app->invoke({command, "main", args}, [&](shell::Result<shell::Json> r) { answer.set_value(std::move(r)); });
      // Generous against a loaded machine; a held pool would never answer at all.
      ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
      auto result = future.get();
      EXPECT_TRUE(result) << result.error();
      EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    }
    // A zero wait that reports timeout shows that all sixteen requests were still pending after
    // every command had answered.
    for (auto& request : hanging) EXPECT_EQ(request.wait_for(0s), std::future_status::timeout);
    app->exit(0);
  }
  app.reset();  // ends the hanging transfers: each is answered, none is left waiting
  // The temporary data folder is removed only after the app is destroyed.
  std::filesystem::remove_all(dir);
}

}  // namespace
