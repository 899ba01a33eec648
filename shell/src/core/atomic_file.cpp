/*
 * Writes, reads and creates files and folders through POSIX calls, turning each failure into an
 * error that names the path. write_file_atomic writes a hidden temporary file beside the target,
 * forces it to disk, renames it over the target and then flushes the folder. Fd closes descriptors
 * on every early return, and abandon removes the temporary file on each failure before the rename.
 * read_file reports a missing file as an empty result rather than an error, and ensure_directory
 * gives a folder an exact mode.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace shell {
namespace fs = std::filesystem;

namespace {

std::string describe(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Closes a descriptor on every path out of a function.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Loops because write may accept only part of the buffer, and an interrupted call is simply
// retried.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_directory(const fs::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return fail(describe("failed to open folder", dir, errno));
  // Some file systems cannot sync a folder; the rename itself has still happened.
  if (::fsync(d.fd) != 0 && errno != EINVAL && errno != EROFS)
    return fail(describe("failed to flush folder", dir, errno));
  return {};
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view contents, fs::perms mode) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Same folder as the target, so the rename never crosses file systems.
  std::string temp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp replaces the XXXXXX in temp in place, so temp then holds the real name used by unlink
  // and rename.
  Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
  if (file.fd < 0) return fail(describe("failed to save", path, errno));

  auto abandon = [&](int error) {
    ::unlink(temp.c_str());
    return fail(describe("failed to save", path, error));
  };
  // The mode is set explicitly because mkostemp creates the file with owner-only permissions.
  if (::fchmod(file.fd, static_cast<mode_t>(mode)) != 0) return abandon(errno);
  if (auto written = write_all(file.fd, contents); !written) return abandon(errno);
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // empty or partial file.
  if (::fsync(file.fd) != 0) return abandon(errno);
  // release hands the descriptor over so Fd will not close it again, and a failing close is still
  // reported.
  if (::close(file.release()) != 0) return abandon(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
  // Flushing the folder makes the rename itself durable.
  return sync_directory(dir);
}

Result<std::optional<std::string>> read_file(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    // A missing file gives an empty optional, while an existing empty file gives an empty string.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(describe("failed to read", path, errno));
  }
  std::string data;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(describe("failed to read", path, errno));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>{std::move(data)};
}

Status ensure_directory(const fs::path& dir, fs::perms mode) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("failed to create folder " + dir.string() + ": " + ec.message());
  // Only dir itself gets mode; any parents made by create_directories keep their default
  // permissions.
  fs::permissions(dir, mode, fs::perm_options::replace, ec);
  if (ec) return fail("failed to set the mode of " + dir.string() + ": " + ec.message());
  return {};
}

}  // namespace shell
