// A stand-in for the call media helper in the host's tests. It speaks the helper's side of the
// protocol and records what it receives in $FAKE_MEDIA_DIR:
//   start.txt    its arguments, environment and open descriptors at start
//   control.log  every control line from stdin
//   frames.log   the length and level (if sent) of every microphone frame from fd 3 ("bad" for
//                broken framing)
// The test drives it through the FIFO $FAKE_MEDIA_DIR/in, one command a line:
//   event <json>   print an event line on stdout
//   packet <id>    send one Opus packet (20 ms of silence) from participant <id> on fd 4
//   raw <hex>      write these bytes to fd 4 as they are; close4: close fd 4
//   exit <code>    exit with that status; crash: abort
// With FAKE_MEDIA_STUBBORN=1 it ignores leave and the end of stdin.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string dir;
std::mutex out_mutex;

void append(const std::string& file, const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::ofstream(dir + "/" + file, std::ios::app) << line << '\n';
}

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

void write4(const std::string& bytes) { (void)!::write(4, bytes.data(), bytes.size()); }

bool read_exact(int fd, char* into, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = ::read(fd, into + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void read_microphone() {
  for (;;) {
    unsigned char head[4];
    if (!read_exact(3, reinterpret_cast<char*>(head), 4)) return;
    // The top byte is 0, or 0x80 | the frame's level in -dBov.
    const bool leveled = head[0] & 0x80;
    const int level = head[0] & 0x7f;
    size_t length = (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
    std::string frame(length, '\0');
    if ((head[0] != 0 && !leveled) || length == 0 || length > 65535 || !read_exact(3, frame.data(), length)) {
      append("frames.log", "bad");
      return;
    }
    append("frames.log", std::to_string(length) + (leveled ? " " + std::to_string(level) : ""));
  }
}

void obey(const std::string& line) {
  auto space = line.find(' ');
  std::string verb = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "event") {
    say(rest);
  } else if (verb == "packet") {
    std::string opus = "\xf8\xff\xfe";
    std::string body = std::string(1, static_cast<char>(rest.size())) + rest + opus;
    size_t n = body.size();
    write4(std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           body);
  } else if (verb == "raw") {
    std::string bytes;
    for (size_t i = 0; i + 1 < rest.size(); i += 2) bytes += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
    write4(bytes);
  } else if (verb == "close4") {
    ::close(4);
  } else if (verb == "exit") {
    std::_Exit(static_cast<int>(std::strtol(rest.c_str(), nullptr, 10)));
  } else if (verb == "crash") {
    std::abort();
  }
}

void follow_test() {
  std::string path = dir + "/in";
  int fd = ::open(path.c_str(), O_RDWR);  // read-write: the FIFO never reports its end
  if (fd < 0) return;
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      obey(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

void record_start(int argc) {
  std::vector<std::string> fds;  // before this opens a file of its own
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(listing);
    while (dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && std::stoi(name) != own) fds.push_back(name);
    }
    ::closedir(listing);
  }
  std::ofstream out(dir + "/start.txt");
  out << "argc " << argc << '\n';
  for (char** e = environ; *e; ++e) out << "env " << *e << '\n';
  for (const auto& fd : fds) out << "fd " << fd << '\n';
}

}  // namespace

int main(int argc, char**) {
  const char* chosen = std::getenv("FAKE_MEDIA_DIR");
  if (!chosen) return 2;
  dir = chosen;
  const bool stubborn = std::getenv("FAKE_MEDIA_STUBBORN") != nullptr;
  record_start(argc);
  std::cerr << "fake media helper started\n";
  std::thread(read_microphone).detach();
  std::thread(follow_test).detach();
  std::string line;
  while (std::getline(std::cin, line)) {
    append("control.log", line);
    if (line.find("\"op\":\"join\"") != std::string::npos) say(R"({"event":"state","state":"connected"})");
    if (line.find("\"op\":\"leave\"") != std::string::npos && !stubborn) {
      say(R"({"event":"state","state":"disconnected"})");
      return 0;
    }
  }
  if (stubborn)
    for (;;) ::pause();
  return 0;
}
