// Response head lines as a server sends them, turned into the status and [[name, value]] pairs the
// page receives: any bytes give a well-formed JSON answer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shell::plugins;
  std::string_view head(reinterpret_cast<const char*>(data), size);
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  // libcurl hands the head over one line at a time, each with its line ending.
  while (!head.empty()) {
    auto end = head.find('\n');
    auto line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
    head.remove_prefix(line.size());
    if (auto parsed = parse_status_line(line)) {
      status = parsed->first;
      reason = std::move(parsed->second);
      headers.clear();
    } else if (auto header = parse_header_line(line)) {
      if (header->first.find(':') != std::string::npos) std::abort();
      headers.push_back(std::move(*header));
    }
  }
  shell::Json answer{{"status", status}, {"statusText", reason}, {"headers", header_pairs(headers)}};
  // The answer reaches the page as text the way the app sends every reply.
  auto text = answer.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
  auto back = shell::Json::parse(text, nullptr, false);
  if (back.is_discarded() || back["headers"].size() != headers.size()) std::abort();
  return 0;
}
