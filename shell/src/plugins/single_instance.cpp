/*
 * Makes one process per user the primary for a given name and lets later launches pass it their
 * arguments. claim_single_instance picks a private folder and takes an exclusive flock on a lock
 * file there. If it gets the lock, it binds a Unix stream socket beside the lock file; if not, it
 * connects to that socket, sends the launch as JSON and waits for "ok". The primary's
 * SingleInstancePlugin runs a thread that accepts these connections one at a time, checks the
 * peer's user, decodes the message and posts the callback to the app, queueing messages that
 * arrive before setup. The lock is held for as long as InstanceEndpoint lives.
 */
#include "plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace shell::plugins {
namespace {

// Upper bound on the entries in a decoded args array; a longer array is refused as "bad args".
constexpr size_t kMaxArgs = 256;
// Each wait in send_all and read_all gives up after this long, so a silent peer holds up either
// side for at most three seconds per wait.
constexpr int kIoTimeoutMs = 3000;

std::string errno_text() { return std::strerror(errno); }

// A folder only this user can reach: $XDG_RUNTIME_DIR, or a private one under /tmp.
Result<std::string> private_dir(const std::string& name, const std::string& override_dir) {
  std::string dir = override_dir;
  if (dir.empty()) {
    // Only an absolute XDG_RUNTIME_DIR is taken; an empty or relative value falls through to the
    // folder under /tmp.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') dir = xdg;
  }
  if (dir.empty()) {
    // For example, name "app" and uid 1000 give /tmp/app-1000, created owner-only; an existing
    // folder (EEXIST) is accepted here and judged by the checks below.
    dir = "/tmp/" + name + "-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("cannot create " + dir + ": " + errno_text());
  }
  struct stat info {};
  // lstat rather than stat, so a symlink at this path is seen as a link and refused below instead
  // of being followed.
  if (lstat(dir.c_str(), &info) != 0) return fail("cannot reach " + dir + ": " + errno_text());
  // Someone else's folder, a link or a folder others can write to could hand us their socket.
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 022) != 0)
    return fail(dir + " is not a private folder of this user");
  return dir;
}

// Returns true only when the descriptor is ready; a timeout and a poll error both give false. A
// signal restarts poll with the full timeout.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int ready;
  do ready = poll(&p, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

Status send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, kIoTimeoutMs)) return fail("timed out");
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text());
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Reads to end of stream; refuses more than `limit` bytes.
Result<std::string> read_all(int fd, size_t limit) {
  std::string data;
  char buffer[4096];
  for (;;) {
    if (!wait_for(fd, POLLIN, kIoTimeoutMs)) return fail("timed out");
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text());
    if (n == 0) return data;
    // Checked before appending, so data never grows past `limit`: with limit 16, a 17-byte reply
    // fails even if it arrives in a single read.
    if (data.size() + static_cast<size_t>(n) > limit) return fail("message too large");
    data.append(buffer, static_cast<size_t>(n));
  }
}

Result<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the path and its terminating NUL, so a path exactly as long as the
  // array is already too long.
  if (path.size() >= sizeof address.sun_path) return fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

Status hand_over(const std::string& socket_path, const LaunchMessage& message) {
  auto address = address_of(socket_path);
  if (!address) return fail(address.error());
  // The first copy takes its lock before it listens: give it a moment to get there.
  for (int attempt = 0;; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      auto sent = send_all(fd, encode_launch_message(message));
      // Closing the write side lets the primary's read_all see end of stream, which is how it
      // knows the message is complete.
      shutdown(fd, SHUT_WR);
      // The answer is read only if the whole message went out; a send failure is carried into
      // `answer` so both paths share the close below.
      auto answer = sent ? read_all(fd, 16) : Result<std::string>(fail(sent.error()));
      close(fd);
      if (!answer) return fail(answer.error());
      if (*answer != "ok") return fail("the running copy refused the hand-over");
      return {};
    }
    std::string why = errno_text();
    close(fd);
    // Attempts 0 through 20 give 21 connects 100 ms apart, about two seconds, before the last
    // connect error is returned.
    if (attempt >= 20) return fail(why);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

InstanceEndpoint::InstanceEndpoint(int lock_fd, int listen_fd, std::string socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// The socket file is unlinked while the lock is still held. Once the lock is released, a new
// primary may bind the same path, and a later unlink would delete its socket.
InstanceEndpoint::~InstanceEndpoint() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

std::string encode_launch_message(const LaunchMessage& message) {
  Json j = {{"args", message.args}, {"cwd", message.cwd}};
  // Compact output. Invalid UTF-8 in an argument or in the folder is replaced rather than thrown,
  // so encoding cannot fail.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<LaunchMessage> decode_launch_message(std::string_view text) {
  // The size is checked before parsing, so an oversized text is never parsed.
  if (text.size() > kMaxLaunchMessage) return fail("message too large");
  // With allow_exceptions false, malformed text comes back as a discarded value instead of
  // throwing.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  auto args = j.find("args");
  auto cwd = j.find("cwd");
  if (args == j.end() || !args->is_array() || args->size() > kMaxArgs) return fail("bad args");
  if (cwd == j.end() || !cwd->is_string()) return fail("bad cwd");
  LaunchMessage message;
  // Each element must be a string; one bad element refuses the whole message rather than being
  // dropped.
  for (const auto& arg : *args) {
    if (!arg.is_string()) return fail("bad args");
    message.args.push_back(arg.get<std::string>());
  }
  message.cwd = cwd->get<std::string>();
  return message;
}

InstanceClaim claim_single_instance(const std::string& name, const LaunchMessage& message,
                                    const std::string& runtime_dir) {
  auto dir = private_dir(name, runtime_dir);
  if (!dir) return {InstanceClaim::standalone, nullptr, dir.error()};
  const std::string lock_path = *dir + "/" + name + ".lock";
  const std::string socket_path = *dir + "/" + name + ".sock";

  // O_NOFOLLOW refuses a symlink in place of the lock file; only the file's lock is used, never
  // its contents.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0)
    return {InstanceClaim::standalone, nullptr, "cannot open " + lock_path + ": " + errno_text()};
  // Non-blocking exclusive lock. Any failure here is taken to mean a primary is running, and the
  // launch is handed over.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd);
    if (auto sent = hand_over(socket_path, message); !sent)
      return {InstanceClaim::standalone, nullptr, "could not reach the running copy: " + sent.error()};
    // handed_over tells the caller that another process now owns this launch.
    return {InstanceClaim::handed_over, nullptr, {}};
  }

  auto address = address_of(socket_path);
  if (!address) {
    close(lock_fd);
    return {InstanceClaim::standalone, nullptr, address.error()};
  }
  // We hold the lock, so a socket file left here belongs to a copy that is gone.
  unlink(socket_path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // umask 0177 makes bind create the socket file as 0600, so other users cannot connect; the old
  // mask is restored right after.
  mode_t old_mask = umask(0177);
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  umask(old_mask);
  // Any failure closes both descriptors, which drops the lock, and the launch carries on as a
  // standalone copy with the reason as its warning.
  if (!bound || listen(fd, 8) != 0) {
    std::string why = errno_text();
    if (fd >= 0) close(fd);
    close(lock_fd);
    return {InstanceClaim::standalone, nullptr, "cannot listen on " + socket_path + ": " + why};
  }
  return {InstanceClaim::primary, std::make_shared<InstanceEndpoint>(lock_fd, fd, socket_path), {}};
}

SingleInstancePlugin::SingleInstancePlugin(std::shared_ptr<InstanceEndpoint> endpoint,
                                           SecondLaunchCallback callback)
    : endpoint_(std::move(endpoint)), callback_(std::move(callback)) {
  // Answered from the start: a copy launched a moment after this one must not wait for this one's
  // windows (and give up, starting a second copy); what it hands over waits for the app here.
  if (!endpoint_) return;
  // The pipe only wakes the serving thread: stop writes one byte to its write end. If the pipe
  // cannot be made, no thread starts and second launches go unanswered.
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    spdlog::error("single instance: {}", errno_text());
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

SingleInstancePlugin::~SingleInstancePlugin() { stop(); }

Status SingleInstancePlugin::setup(App& app) {
  std::vector<LaunchMessage> early;
  {
    std::lock_guard lock(mutex_);
    app_ = &app;
    // app_ is set and early_ is taken under one lock. serve therefore either queued a message
    // before this point or delivers it itself afterwards, so no message is lost between the two.
    early.swap(early_);
  }
  // Queued messages are delivered outside the lock, in arrival order.
  for (auto& message : early) deliver(app, std::move(message));
  return {};
}

void SingleInstancePlugin::deliver(App& app, LaunchMessage message) {
  // post runs the lambda later on the app's side; the lambda captures `this`, so the plugin must
  // still exist when it runs.
  app.post([this, &app, message = std::move(message)] {
    if (callback_) callback_(app, message.args, message.cwd);
  });
}

void SingleInstancePlugin::on_exit(App&) { stop(); }

void SingleInstancePlugin::stop() {
  // One byte on the pipe wakes serve, which returns on any event on the read end; the result of
  // write is not checked.
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  // Descriptors are set to -1 after closing, so the second call (on_exit, then the destructor)
  // closes nothing twice.
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void SingleInstancePlugin::serve() {
  const int listen_fd = endpoint_->listen_fd();
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Blocks without a timeout until a connection arrives or stop writes to the pipe.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      spdlog::error("single instance: {}", errno_text());
      return;
    }
    // The wake pipe wins over a pending connection, so stop never waits for a hand-over to be
    // read.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid; a connection from any other uid is closed
    // without reading.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      spdlog::warn("single instance: refused a hand-over from another user");
      close(fd);
      continue;
    }
    // One connection at a time, each bounded in size and time: a stuck peer delays others by seconds.
    auto text = read_all(fd, kMaxLaunchMessage);
    auto message = text ? decode_launch_message(*text) : Result<LaunchMessage>(fail(text.error()));
    // Only a decoded message is answered "ok". The reply goes out before delivery, and a failed
    // reply is ignored because the message is already accepted.
    if (!message) {
      spdlog::warn("single instance: ignored a hand-over: {}", message.error());
      close(fd);
      continue;
    }
    (void)send_all(fd, "ok");
    close(fd);
    std::unique_lock lock(mutex_);
    if (!app_) {
      early_.push_back(std::move(*message));
      continue;
    }
    App* app = app_;
    lock.unlock();
    deliver(*app, std::move(*message));
  }
}

}  // namespace shell::plugins
