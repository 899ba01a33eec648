#pragma once
// JSON from outside (page requests, files on disk, downloads) is checked for nesting before it is
// parsed: copying or writing back out a deeply nested value recurses once per level and would
// exhaust a thread's stack.
#include <cstddef>
#include <string_view>

namespace shell {

inline constexpr size_t kMaxJsonDepth = 256;

// True when no array or object in `text` nests deeper than `max_depth`; brackets inside strings
// do not count. Says nothing about whether `text` is valid JSON.
bool json_nesting_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace shell
