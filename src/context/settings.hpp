#pragma once
// Service addresses and keys: one source of truth. The content policy, the HTTP scope, the updater
// and the web UI's configuration are all derived from these values.
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace context {

// A release build takes the service addresses that matter for trust (the Platform API, which also
// serves updates, and the update key) from its build settings only; a development build lets the
// environment point them at a local platform. CMake option QELT_RELEASE.
#ifdef QELT_RELEASE_BUILD
inline constexpr bool kDevelopmentBuild = false;
#else
inline constexpr bool kDevelopmentBuild = true;
#endif

// The GIF service's values from the build settings (CMake QELT_KLIPY_URL, QELT_KLIPY_API_KEY).
std::string build_klipy_url();
std::string build_klipy_api_key();

struct Settings {
  std::string platform_url = "https://api.qelt.gg";  // Platform API origin
  std::string web_domain = "qelt.gg";                 // the platform's web domain (subdomains allowed)
  std::string download_host = "dl.qelt.gg";
  std::string image_url = "https://imagedelivery.net";  // image-delivery base address
  std::string image_account = "qelt-images";
  std::string default_image_id = "default-avatar";
  std::string mux_domain = "mux.com";
  std::string mux_stream_host = "stream.mux.com";
  std::string litix_domain = "litix.io";
  std::string klipy_static_host = "static.klipy.com";
  // The GIF service's API base address and client key (QELT_KLIPY_URL, QELT_KLIPY_API_KEY; a release
  // build takes them from its build settings). Without a key the GIF picker is left out.
  std::string klipy_url = build_klipy_url();
  std::string klipy_api_key = build_klipy_api_key();
  std::string fonts_css_host = "fonts.googleapis.com";
  std::string fonts_file_host = "fonts.gstatic.com";
  // The exact hosts of the storage buckets that serve voice and video clips (QELT_MEDIA_HOSTS, comma
  // separated). Never a wildcard: anyone can register a subdomain of a shared storage domain.
  std::vector<std::string> media_hosts = {"media.qelt.gg"};
  // The call media server (LiveKit) whose signalling the call view opens (QELT_MEDIA_SERVER_URL).
  std::string media_server_url = "https://rtc.qelt.gg";
  std::string update_path = "/desktop/update";
  // Minisign public key file, base64-encoded, that verifies update signatures (QELT_UPDATE_PUBKEY).
  std::string update_pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREY5N0Q5MjQ4MzAwNjA3MwpSV1J6WUFDREpObVgzNW1WVHNCMnFTVElJY2NR"
      "N0xGZ0JmejRMNmdPUnZ0RGh6WUcxZUxnbjNBNgo=";
  std::string captcha_token = "qelt-desktop";  // agreed with the Platform API for desktop sign-in
  std::string terms_url = "https://qelt.gg/terms";  // the terms page the registration form links to

  // Reads QELT_* variables over the defaults. Fails with a text naming a malformed value. Unless
  // `development`, QELT_PLATFORM_URL, QELT_UPDATE_PUBKEY and the GIF service's settings are not read.
  static shell::Result<Settings> from_environment(bool development = kDevelopmentBuild);

  // "https://api.qelt.gg" → scheme "https", authority "api.qelt.gg" (with a port when given).
  std::string platform_scheme() const;
  std::string platform_authority() const;
  std::string platform_ws_origin() const;
  std::string klipy_origin() const;  // the GIF service's origin, admitted only while a key is set
  std::string image_origin() const;  // the image host's origin, for the content policy  // wss://… (ws:// for a plain-http development platform)
  std::string media_server_ws_origin() const;  // wss://… (ws:// for a plain-http development server)
  std::string update_endpoint() const;
};

}  // namespace context
