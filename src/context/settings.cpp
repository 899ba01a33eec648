/*
 * Reads and checks the service settings and derives the addresses that other parts need.
 * from_environment starts from the defaults and overrides them with QELT_* variables. It rejects
 * any value whose characters could break out of a content-policy source or the HTTP scope; the
 * three validators decide what counts as an origin, a base address or a host. In a release build
 * the trust-relevant variables are skipped, so the build values stand. The const helpers split the
 * stored URLs into scheme, authority and origin, relying on the trailing slash having been removed
 * at read time.
 */
#include "context/settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace context {
namespace {

// scheme://authority with nothing after it but an optional "/".
bool valid_origin(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return false;
  auto scheme = url.substr(0, sep);
  if (scheme != "https" && scheme != "http") return false;
  auto rest = url.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return false;
  for (char c : rest) {
    // Brackets and colons admit IPv6 literals and ports; user info, paths, queries and whitespace
    // all fail.
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// An origin followed by an optional path, with nothing that could end a policy source.
bool valid_base_url(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return false;
  auto path = url.find('/', sep + 3);
  if (!valid_origin(url.substr(0, path))) return false;
  if (path == std::string::npos) return true;
  for (char c : url.substr(path)) {
    // The tail may hold only letters, digits and "/-._~", so queries, fragments, spaces and
    // semicolons are refused.
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/-._~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A host name with an optional port; unlike valid_origin, brackets are not accepted.
bool valid_host(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
  return true;
}

}  // namespace

#ifndef QELT_BUILD_KLIPY_URL
// Build defaults, used when CMake does not define these macros.
#define QELT_BUILD_KLIPY_URL "https://api.klipy.com"
#endif
#ifndef QELT_BUILD_KLIPY_API_KEY
#define QELT_BUILD_KLIPY_API_KEY ""
#endif
// These give the build values as strings; Settings uses them to initialise klipy_url and
// klipy_api_key.
std::string build_klipy_url() { return QELT_BUILD_KLIPY_URL; }
std::string build_klipy_api_key() { return QELT_BUILD_KLIPY_API_KEY; }

shell::Result<Settings> Settings::from_environment(bool development) {
  Settings s;
  enum class Kind { origin, base_url, host };
  // Each entry ties a variable to the member it overrides and to the check it must pass.
  struct Var {
    const char* name;
    std::string* field;
    Kind kind;
  };
  // Values end up inside the content policy and the HTTP scope, so they must be plain origins and
  // host names: a stray space or semicolon would add a source or a directive.
  for (auto [name, field, kind] : std::vector<Var>{{"QELT_PLATFORM_URL", &s.platform_url, Kind::origin},
                                                    {"QELT_IMAGE_URL", &s.image_url, Kind::base_url},
                                                    {"QELT_WEB_DOMAIN", &s.web_domain, Kind::host},
                                                    {"QELT_DOWNLOAD_HOST", &s.download_host, Kind::host},
                                                    {"QELT_TERMS_URL", &s.terms_url, Kind::base_url},
                                                    {"QELT_MEDIA_SERVER_URL", &s.media_server_url, Kind::origin},
                                                    {"QELT_KLIPY_URL", &s.klipy_url, Kind::base_url}}) {
    const char* value = std::getenv(name);
    // An unset variable keeps the default. In a release build QELT_PLATFORM_URL and QELT_KLIPY_URL
    // are skipped before any check, so even a malformed value there is ignored.
    if (!value || (!development && (field == &s.platform_url || field == &s.klipy_url))) continue;
    std::string v = value;
    // The kind picks both the validator and the word used in the error text.
    bool ok = kind == Kind::origin ? valid_origin(v) : kind == Kind::base_url ? valid_base_url(v) : valid_host(v);
    const char* what = kind == Kind::origin ? "origin" : kind == Kind::base_url ? "address" : "host name";
    if (!ok) return shell::fail(std::string(name) + " is not a valid " + what + ": " + v);
    if (kind != Kind::host && v.back() == '/') v.pop_back();
    *field = v;
  }
  if (const char* value = std::getenv("QELT_MEDIA_HOSTS")) {
    // A set variable replaces the default list rather than adding to it; an empty value leaves the
    // list empty.
    s.media_hosts.clear();
    std::string_view rest = value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string host(rest.substr(0, comma));
      // The value is split on commas. "a.example,b.example:9000" gives two hosts; an empty item,
      // as in "a,,b", fails the check, while a single trailing comma just ends the loop.
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      // Letters, digits, dots, hyphens and a port only: "*" and anything that ends a source are refused.
      if (!valid_host(host))
        return shell::fail("QELT_MEDIA_HOSTS is not a list of host names: " + std::string(value));
      s.media_hosts.push_back(std::move(host));
    }
  }
  for (auto [name, field] : std::vector<std::pair<const char*, std::string*>>{
           {"QELT_IMAGE_ACCOUNT", &s.image_account},
           {"QELT_DEFAULT_IMAGE_ID", &s.default_image_id},
           {"QELT_UPDATE_PUBKEY", &s.update_pubkey},
           {"QELT_CAPTCHA_TOKEN", &s.captcha_token}}) {
    // These values are taken as given, without checks; the update key is read only in development
    // builds.
    if (!development && field == &s.update_pubkey) continue;
    if (const char* value = std::getenv(name)) *field = value;
  }
  // Outside development builds the key from the build settings stays in place.
  if (const char* value = std::getenv("QELT_KLIPY_API_KEY"); value && development) s.klipy_api_key = value;
  // The key is a path segment of every GIF request; the value itself is never echoed.
  if (s.klipy_api_key.size() > 200 || !std::ranges::all_of(s.klipy_api_key, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      }))
    return shell::fail("QELT_KLIPY_API_KEY holds characters other than letters, digits, '-' and '_'");
  // This check runs last because in a release build the build value was never read from the
  // environment, so nothing has checked it yet.
  if (!valid_base_url(s.klipy_url)) return shell::fail("QELT_KLIPY_URL is not a valid address: " + s.klipy_url);
  return s;
}

std::string Settings::klipy_origin() const {
  auto sep = klipy_url.find("://");
  return klipy_url.substr(0, klipy_url.find('/', sep + 3));
}

std::string Settings::image_origin() const {
  auto sep = image_url.find("://");
  // When no "://" is found, the whole value is returned unchanged.
  return image_url.substr(0, sep == std::string::npos ? sep : image_url.find('/', sep + 3));
}

std::string Settings::platform_scheme() const { return platform_url.substr(0, platform_url.find("://")); }

// This relies on platform_url being a checked origin with its trailing slash removed, so the
// authority holds no path.
std::string Settings::platform_authority() const { return platform_url.substr(platform_url.find("://") + 3); }

std::string Settings::platform_ws_origin() const {
  return (platform_scheme() == "https" ? "wss://" : "ws://") + platform_authority();
}

std::string Settings::media_server_ws_origin() const {
  auto sep = media_server_url.find("://");
  return (media_server_url.substr(0, sep) == "https" ? "wss://" : "ws://") + media_server_url.substr(sep + 3);
}

std::string Settings::update_endpoint() const {
  return platform_url + update_path + "?target={{target}}&current_version={{current_version}}";
}

}  // namespace context
