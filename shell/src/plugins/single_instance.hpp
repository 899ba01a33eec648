#pragma once
// One running copy per user (per data folder when one is given). The first copy owns a Unix socket in
// $XDG_RUNTIME_DIR; a later launch hands over its arguments and working directory there and exits.
// The hand-over is outside input: it is bounded, accepted only from the same user, and only ever
// passed to the app's callback as data.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"

namespace shell::plugins {

struct LaunchMessage {
  std::vector<std::string> args;  // element 0 is the program
  std::string cwd;
};

// The endpoint a first copy holds: a lock file and a listening socket.
class InstanceEndpoint {
 public:
  InstanceEndpoint(int lock_fd, int listen_fd, std::string socket_path);
  ~InstanceEndpoint();
  InstanceEndpoint(const InstanceEndpoint&) = delete;
  InstanceEndpoint& operator=(const InstanceEndpoint&) = delete;
  int listen_fd() const { return listen_fd_; }

 private:
  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
};

struct InstanceClaim {
  enum Kind { primary, handed_over, standalone } kind = standalone;
  std::shared_ptr<InstanceEndpoint> endpoint;  // primary only
  std::string warning;                         // standalone: why
};

// Becomes the single instance `name` (a file name, e.g. "org.qelt.desktop"), or hands `message` to the one
// already running. `runtime_dir` overrides $XDG_RUNTIME_DIR (tests).
InstanceClaim claim_single_instance(const std::string& name, const LaunchMessage& message,
                                    const std::string& runtime_dir = {});

// Largest hand-over accepted, in bytes.
inline constexpr size_t kMaxLaunchMessage = 64 * 1024;

// Decodes one hand-over; refuses anything but {"args": [strings], "cwd": string} within the bounds.
Result<LaunchMessage> decode_launch_message(std::string_view text);
std::string encode_launch_message(const LaunchMessage& message);

using SecondLaunchCallback =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

// Listens on the endpoint from the moment it is made and runs `callback` on the main thread for each
// second launch; launches handed over before the app is set up are run once it is.
class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(std::shared_ptr<InstanceEndpoint> endpoint, SecondLaunchCallback callback);
  ~SingleInstancePlugin() override;
  std::string name() const override { return "single-instance"; }
  Status setup(App& app) override;
  void on_exit(App& app) override;

 private:
  void serve();
  void stop();
  void deliver(App& app, LaunchMessage message);

  std::shared_ptr<InstanceEndpoint> endpoint_;
  SecondLaunchCallback callback_;
  std::mutex mutex_;
  App* app_ = nullptr;                // set at set-up
  std::vector<LaunchMessage> early_;  // handed over before that
  std::thread thread_;
  int wake_[2] = {-1, -1};
};

}  // namespace shell::plugins
