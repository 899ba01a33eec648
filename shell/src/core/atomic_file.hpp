#pragma once
// Crash-safe file replacement for small state files (stores, window state).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// Replaces `path` with `contents`: a temporary file beside it is written, flushed to disk and renamed
// over the target, then the folder entry is flushed. A crash at any point leaves the old file or the
// new one. The file gets exactly `mode` (the umask does not apply).
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write);

// The whole file, or nullopt when it does not exist. Other failures are errors naming the file.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// Creates `dir` (and missing parents) when needed and gives `dir` itself exactly `mode`.
Status ensure_directory(const std::filesystem::path& dir,
                        std::filesystem::perms mode = std::filesystem::perms::owner_all);

}  // namespace shell
