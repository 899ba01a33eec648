/*
 * Runs a Python HTTP server as a child process for tests. The constructor forks, connects pipes to
 * the child's stdin and stdout, execs python3 on the script beside this header, optionally passing
 * a folder to serve, then reads one line as the port and throws if it is missing or not positive.
 * The destructor closes the child's stdin and reaps it. Copying is deleted, so only one object
 * ever closes the pipe and waits for the child.
 */
#pragma once
// Starts tests/support/http_server.py on a loopback port for the life of the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace shell::testing {

class LocalServer {
 public:
  // `files`: a folder served under /files/.
  explicit LocalServer(const std::filesystem::path& files = {}) {
    // __FILE__ fixes the script path at compile time, so the source tree must exist where the
    // tests run.
    auto script = std::filesystem::path(__FILE__).parent_path() / "http_server.py";
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::string folder = files.string();
      if (folder.empty()) {
        ::execlp("python3", "python3", script.c_str(), nullptr);
      } else {
        ::execlp("python3", "python3", script.c_str(), folder.c_str(), nullptr);
      }
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The server's first line is its port.
    FILE* reader = ::fdopen(out[0], "r");
    // Sixteen bytes fit any port number and its newline; from_chars stops at the newline.
    char line[16] = {};
    bool got = reader && std::fgets(line, sizeof line, reader);
    // Closing the reader also closes the read end of out; later server output is never read.
    if (reader) std::fclose(reader);
    const char* end = line + std::strlen(line);
    if (!got || std::from_chars(line, end, port_).ec != std::errc{} || port_ <= 0)
      throw std::runtime_error("test server did not start");
  }
  ~LocalServer() {
    ::close(stdin_);  // the server exits when its stdin closes
    int status = 0;
    // waitpid blocks until the server exits; only if it fails is a kill sent.
    if (::waitpid(pid_, &status, 0) < 0) ::kill(pid_, SIGKILL);
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace shell::testing
