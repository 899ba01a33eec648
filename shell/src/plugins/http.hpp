#pragma once
// HTTP client for the page (libcurl). A request is prepared, sent, and its body read in chunks, each
// step a command, so the page can build a standard fetch Response on top and cancel at any point.
//
// Page protocol ("plugin:http|<command>"):
//   fetch {clientConfig: {method, url, headers: [[name, value]...], data: null | [bytes] | "base64",
//          maxRedirections?, connectTimeout? (ms), proxy?, danger?}}             -> rid
//          The body may instead come as the command's raw bytes (the script API's third argument),
//          which is how the page sends uploads: nothing encoded, no JSON to parse.
//   fetch {clientConfig, send: true, cancelTag?}  -> bytes: prepares and sends at once, and answers with
//          the head and the body so far in one reply (see `pack_answer`), so a small reply costs the
//          page one round trip. `cancelTag` (the page's own name for the request, at most 64
//          characters) lets fetch_cancel reach the request before its rid is known.
//   fetch_send {rid}       -> {status, statusText, url, headers: [[name, value]...], rid}
//   fetch_read_body {rid}  -> bytes (binary); the last byte is 1 when the body is complete, else 0
//   fetch_cancel {rid} | {cancelTag} -> null; a later send or read fails with "Request cancelled"
//
// Only URLs matching the configured scope are fetched, every redirect hop included; the check runs
// before any connection is opened. TLS is always verified: `danger` is accepted and ignored, and so is
// `proxy` (only the user's own proxy settings apply). Headers and methods a browser keeps from pages
// (Host, Content-Length, Cookie, Sec-*, CONNECT, …) are refused.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/plugin.hpp"
#include "shell/result.hpp"

namespace shell::plugins {

// URL patterns such as "https://api.example.com/*", "https://*.example.com/*" or
// "http://127.0.0.1:8787/*". Scheme, host and port must match exactly ("*." matches any subdomain,
// not the domain itself); the path is a glob where "*" matches anything.
class UrlScope {
 public:
  UrlScope() = default;
  explicit UrlScope(const std::vector<std::string>& patterns);
  bool allows(std::string_view url) const;

 private:
  struct Pattern {
    std::string scheme, host;  // host may start with "*."
    long port = 0;
    std::string path;
  };
  std::vector<Pattern> patterns_;
};

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<uint32_t> max_redirections;  // unset: up to 10; 0: hand redirects to the page
  std::optional<uint64_t> connect_timeout_ms;
};

struct HttpTimeouts {
  uint64_t connect_ms = 30'000;  // unless the page asks for its own connect timeout
  uint64_t idle_ms = 60'000;     // no byte either way for this long ends the transfer
};

struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent with the body: the bytes that had arrived, and whether they are all of it. A body still
  // coming after that is read as usual.
  std::string body;
  bool body_complete = false;
};

// The one-trip answer as the page receives it: the head as JSON ({status, statusText, url, headers,
// rid}) behind its length (4 bytes, big-endian), then the body bytes, then 1 when the body is
// complete or 0 when the rest is to be read with fetch_read_body.
std::string pack_answer(const FetchResponse& response, uint32_t rid);

// A response's status line ("HTTP/1.1 404 Not Found") as status and reason; nothing for other lines.
std::optional<std::pair<long, std::string>> parse_status_line(std::string_view line);
// A response header line ("Name: value\r\n") as the trimmed pair the page receives; nothing without a colon.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);
// The headers as the page receives them: [[name, value], ...].
Json header_pairs(const std::vector<std::pair<std::string, std::string>>& headers);

class HttpClient;

class HttpPlugin final : public Plugin {
 public:
  // Scope from the app's plug-in configuration ("http" → {"scope": [...]}) unless given here.
  explicit HttpPlugin(std::optional<std::vector<std::string>> scope = std::nullopt,
                      HttpTimeouts timeouts = {});
  ~HttpPlugin() override;

  std::string name() const override { return "http"; }
  void register_commands(CommandTable& table) override;

  // The same steps the commands take, for host code and tests. `scope` defaults to the one given to
  // the constructor (an app's commands use its configured scope).
  Result<uint32_t> prepare(FetchRequest request, std::shared_ptr<const UrlScope> scope = nullptr);
  // `done` runs once, on the transfer thread or the caller's, when the response head has arrived.
  // `with_body` waits a moment longer for the body as well: until it is complete, a chunk's worth (4 MiB)
  // has arrived, or 10 ms have passed since the head (a body that trickles).
  void send(uint32_t rid, std::function<void(Result<FetchResponse>)> done, bool with_body = false);
  // Up to the bytes available now (once there is at least one), with the done flag as last byte.
  void read_body(uint32_t rid, std::function<void(Result<std::string>)> done);
  // The same, waiting for the answer: never from a command.
  Result<FetchResponse> send(uint32_t rid, bool with_body = false);
  Result<std::string> read_body(uint32_t rid);
  void cancel(uint32_t rid);

 private:
  Result<Json> fetch_at_once(App& app, const Invocation& call, FetchRequest request);
  void cancel_tagged(const std::string& window, const std::string& tag);

  std::shared_ptr<const UrlScope> scope_for(const App& app);
  HttpClient& client();

  HttpTimeouts timeouts_;
  std::mutex scope_mutex_;
  std::shared_ptr<const UrlScope> scope_;  // fixed on first use
  std::once_flag client_once_;
  std::unique_ptr<HttpClient> client_;  // made on first use: TLS set-up and a thread cost nothing until then

  // Requests sent at once under a page's cancel tag ("window\ntag" → rid) until their answer is given,
  // and tags cancelled before their request arrived (the two commands may run in either order).
  std::mutex tags_mutex_;
  std::map<std::string, uint32_t> tagged_;
  std::vector<std::string> cancelled_tags_;
};

}  // namespace shell::plugins
