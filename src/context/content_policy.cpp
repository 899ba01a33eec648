#include "context/content_policy.hpp"

#include <algorithm>

namespace context {

shell::ContentPolicy content_policy(const Settings& s) {
  const std::string https = "https://";
  const std::string platform = s.platform_url;  // https://host, or http://127.0.0.1:port in development
  std::vector<std::string> media{"'self'", https + "*." + s.mux_domain, https + s.mux_stream_host};
  for (const auto& host : s.media_hosts) media.push_back(https + host);
  media.emplace_back("blob:");
  // Clips are uploaded to and fetched from the storage buckets by the page itself.
  std::vector<std::string> connect{"'self'",
                                   "ipc:",
                                   "app:",
                                   platform,
                                   s.platform_ws_origin(),
                                   https + s.download_host,
                                   https + "*." + s.mux_domain,
                                   https + "*." + s.litix_domain,
                                   https + s.fonts_css_host,
                                   https + s.fonts_file_host};
  for (const auto& host : s.media_hosts) connect.push_back(https + host);
  connect.push_back(s.media_server_ws_origin());
  connect.push_back(s.media_server_url);
  std::vector<std::string> img{"'self'", platform, https + "*." + s.web_domain, s.image_origin(),
                               https + "*." + s.mux_domain, https + s.klipy_static_host};
  // With a GIF key the page asks the GIF service itself and downloads the picked GIF to upload it.
  if (!s.klipy_api_key.empty()) {
    auto add = [](std::vector<std::string>& list, const std::string& source) {
      if (std::ranges::find(list, source) == list.end()) list.push_back(source);
    };
    add(img, s.klipy_origin());
    add(connect, s.klipy_origin());
    add(connect, https + s.klipy_static_host);
  }
  img.emplace_back("data:");
  img.emplace_back("blob:");
  return {
      {"default-src", {"'self'", "ipc:", "app:"}},
      {"img-src", std::move(img)},
      {"connect-src", std::move(connect)},
      {"style-src", {"'self'", "'unsafe-inline'", https + s.fonts_css_host}},
      // No 'unsafe-eval': nothing the pages load compiles code from text. Wasm compiles only from
      // bytes: the noise suppressor and the segmenter, shipped and digest-checked (their scripts come
      // from 'self' like every other).
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"media-src", std::move(media)},
      {"font-src", {"'self'", "data:", https + s.fonts_file_host}},
      // A page cannot be re-based, submitted elsewhere or given a plug-in.
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"object-src", {"'none'"}},
  };
}

}  // namespace context
