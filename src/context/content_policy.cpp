#include "context/content_policy.hpp"

namespace context {

shell::ContentPolicy content_policy(const Settings& s) {
  const std::string https = "https://";
  const std::string platform = s.platform_url;  // https://host, or http://127.0.0.1:port in development
  return {
      {"default-src", {"'self'", "ipc:", "app:"}},
      {"img-src",
       {"'self'", platform, https + "*." + s.web_domain, s.image_origin(), https + "*." + s.mux_domain,
        https + s.klipy_static_host, "data:", "blob:"}},
      {"connect-src",
       {"'self'", "ipc:", "app:", platform, s.platform_ws_origin(), https + s.download_host,
        https + "*." + s.mux_domain, https + "*." + s.litix_domain, https + s.fonts_css_host,
        https + s.fonts_file_host}},
      {"style-src", {"'self'", "'unsafe-inline'", https + s.fonts_css_host}},
      {"script-src", {"'self'", "'unsafe-eval'"}},
      {"media-src", {"'self'", https + "*." + s.mux_domain, https + s.mux_stream_host, https + "*." + s.r2_domain, "blob:"}},
      {"font-src", {"'self'", "data:", https + s.fonts_file_host}},
  };
}

}  // namespace context
