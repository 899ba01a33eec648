/*
 * Turns Settings into one JSON object of plug-in settings, keyed by plug-in name, so every address
 * a plug-in or the web UI uses comes from the same values.
 */
#include "context/plugin_config.hpp"

namespace context {

shell::Json plugin_config(const Settings& s) {
  return {
      {"deep-link", {{"desktop", {{"schemes", {"qelt"}}}}}},
      // Plain http only to a development platform on this machine.
      {"updater",
       {{"endpoints", {s.update_endpoint()}}, {"pubkey", s.update_pubkey}, {"allowLoopbackHttp", kDevelopmentBuild}}},
      {"http",
       {{"scope",
         {s.platform_url + "/*", "https://*." + s.web_domain + "/*", "https://" + s.download_host + "/*"}}}},
      {"web-ui",
       {{"platformUrl", s.platform_url},
        {"websocketUrl", s.platform_ws_origin()},
        {"webDomain", s.web_domain},
        {"imageUrl", s.image_url},
        {"imageAccount", s.image_account},
        {"defaultImageId", s.default_image_id},
        {"captchaToken", s.captcha_token},
        {"termsUrl", s.terms_url},
        {"klipyUrl", s.klipy_url},
        {"klipyApiKey", s.klipy_api_key}}},
  };
}

}  // namespace context
