/*
 * Runs HTTP requests for pages, limited to URLs that a UrlScope of scheme, host, port and path
 * patterns allows. Each request gets an rid from HttpClient::add and runs on one loop thread that
 * owns a libcurl multi handle. Commands call send and read, which leave a callback ("waiter") on
 * the Transfer and return at once. The loop thread's header and body callbacks update the Transfer
 * under mutex_. wake_locked then queues the answers that are now possible, and run_due calls them
 * after the lock is released. Bodies are handed out in chunks of at most 4 MiB, each ending in a
 * flag byte: 1 means the body is finished, 0 means more follows.
 */
#include "plugins/http.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <functional>
#include <thread>
#include <type_traits>

#include "shell/app.hpp"

namespace shell::plugins {
namespace {

// Redirects followed when a request sets no maxRedirections.
constexpr uint32_t kDefaultMaxRedirections = 10;
// A reader that falls behind pauses its transfer here and resumes it below the low mark.
constexpr size_t kHighWater = 8u << 20;
// Below this many unread bytes, a paused transfer is resumed.
constexpr size_t kLowWater = 2u << 20;
// Largest body piece handed to one send or read answer.
constexpr size_t kMaxChunk = 4u << 20;

// A send that waits for the body too gives up waiting this long after the head (a body that trickles).
constexpr auto kBodyGrace = std::chrono::milliseconds(10);
// Cancel tags longer than this many characters are rejected by the fetch and fetch_cancel
// commands.
constexpr size_t kMaxCancelTag = 64;
// Cap on tags cancelled before their fetch arrived; the oldest tag is dropped first.
constexpr size_t kMaxCancelledTags = 256;
constexpr std::string_view kCancelled = "Request cancelled";

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative "*" matcher with backtracking to the last star.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Records where this star began and which text position it currently absorbs up to, so a later
    // mismatch can retry with one more character absorbed.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Scheme and host are lowered, the path keeps its case, and the port is always filled in: the
// scheme's default is used when the URL has none.
struct UrlParts {
  std::string scheme, host, path;
  long port = 0;
};

// Parsed the way libcurl will connect, so the scope sees the host the request really goes to.
std::optional<UrlParts> parse_url(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      out = UrlParts{lower(scheme), lower(host), path, std::strtol(port, nullptr, 10)};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
  }
  curl_url_cleanup(handle);
  return out;
}

// Fallback text for responses whose status line carries none, as under HTTP/2. Statuses not listed
// give an empty string.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// Statuses whose answer carries no body. take_chunk then hands out only the done flag, and on_body
// discards any bytes.
bool has_no_body(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The name must already be lowercase, because only the stored header names are lowered before
// comparing.
bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return lower(h.first) == name; });
}

// Removes every header whose lowered name appears in `names`, which must be given in lowercase.
void drop_headers(std::vector<std::pair<std::string, std::string>>& headers,
                  std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    auto name = lower(h.first);
    return std::ranges::find(names, std::string_view(name)) != names.end();
  });
}

}  // namespace

// -------------------------------------------------------------------------------------------- UrlScope

UrlScope::UrlScope(const std::vector<std::string>& patterns) {
  for (const auto& text : patterns) {
    auto split = text.find("://");
    if (split == std::string::npos) {
      spdlog::warn("http scope pattern without a scheme ignored: {}", text);
      continue;
    }
    Pattern pattern;
    pattern.scheme = lower(text.substr(0, split));
    auto rest = std::string_view(text).substr(split + 3);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    pattern.path = slash == std::string_view::npos ? "/*" : std::string(rest.substr(slash));
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      pattern.port = std::strtol(std::string(authority.substr(colon + 1)).c_str(), nullptr, 10);
      authority = authority.substr(0, colon);
    } else {
      pattern.port = pattern.scheme == "https" ? 443 : pattern.scheme == "http" ? 80 : 0;
    }
    pattern.host = lower(authority);
    patterns_.push_back(std::move(pattern));
  }
}

// The URL's parsed scheme and port must equal the pattern's exactly, and only http and https URLs
// can pass. "*.example.com" matches "a.example.com" and "a.b.example.com", but not "example.com",
// because the host must be longer than ".example.com". Finally the path must glob-match.
bool UrlScope::allows(std::string_view url) const {
  auto parts = parse_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
  for (const auto& p : patterns_) {
    if (p.scheme != parts->scheme || p.port != parts->port) continue;
    if (p.host.starts_with("*.")) {
      std::string_view suffix = std::string_view(p.host).substr(1);  // ".example.com"
      if (parts->host.size() <= suffix.size() || !parts->host.ends_with(suffix)) continue;
    } else if (p.host != parts->host) {
      continue;
    }
    if (glob_match(p.path, parts->path)) return true;
  }
  return false;
}

// ------------------------------------------------------------------------------------------ HttpClient

namespace {

// One request across all its redirect hops. It is shared between transfers_ (keyed by rid) and,
// while a hop runs, live_ (keyed by easy handle). libcurl's callbacks receive a raw pointer to it,
// so live_ keeps it alive while the handle is in the multi handle.
struct Transfer : std::enable_shared_from_this<Transfer> {
  uint32_t rid = 0;
  FetchRequest request;  // method, body and headers change along redirects
  std::shared_ptr<const UrlScope> scope;
  std::string url;  // the current hop
  uint32_t redirects = 0;
  CURL* easy = nullptr;  // loop thread only
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Below: guarded by the client's mutex.
  enum class Stage { prepared, sending, answered, failed } stage = Stage::prepared;
  bool cancelled = false;
  bool following = false;  // this hop is a redirect that will be followed
  // Set by send: the send answer then includes the first body chunk instead of only the head.
  bool with_body = false;  // the send waits for the body as well
  // When the final head ended; the body grace period is counted from here.
  std::chrono::steady_clock::time_point head_at;
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool body_done = false;
  // Set when on_body paused the handle at kHighWater; take_chunk clears it and posts the resume.
  bool paused = false;
  std::string error;
  // The page's send and read waiting for an answer; nobody's thread waits with them.
  std::function<void(Result<FetchResponse>)> send_waiter;
  std::function<void(Result<std::string>)> read_waiter;
};

}  // namespace

// One thread drives every transfer through one multi handle, so connections (keep-alive, HTTP/2
// streams) are shared between requests. A send or read only leaves a waiter behind: its answer is
// given from the loop thread when it is ready, so no command thread waits on the network.
class HttpClient {
 public:
  // curl_global_init runs at most once per process, through the function-local static. The multi
  // handle is asked to multiplex HTTP/2 streams over shared connections, and the loop thread
  // starts last, once multi_ exists.
  explicit HttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    thread_ = std::thread([this] { loop(); });
  }

  // The loop is stopped and joined first, so the easy handles and the multi handle are torn down
  // without the loop touching them. Then every transfer still known is marked cancelled and woken,
  // so each pending waiter is answered "Request cancelled". The copy is needed because answering
  // erases from transfers_.
  ~HttpClient() {
    {
      std::lock_guard lock(inbox_mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [easy, transfer] : live_) release(*transfer);
    curl_multi_cleanup(multi_);
    {
      std::lock_guard lock(mutex_);
      auto all = transfers_;
      for (auto& [rid, transfer] : all) {
        transfer->cancelled = true;
        wake_locked(*transfer);
      }
    }
    run_due();
  }

  // Only records the request; nothing touches the network until send. Rids start at 1 and increase
  // by one per request.
  uint32_t add(FetchRequest request, std::shared_ptr<const UrlScope> scope) {
    auto transfer = std::make_shared<Transfer>();
    transfer->url = request.url;
    transfer->request = std::move(request);
    transfer->scope = std::move(scope);
    std::lock_guard lock(mutex_);
    transfer->rid = next_rid_++;
    transfers_[transfer->rid] = transfer;
    return transfer->rid;
  }

  // Errors are answered through answer_now, on the calling thread after the lock is released.
  // Otherwise the transfer moves to sending, and the first hop is started by a task posted to the
  // loop thread, so this call returns without waiting.
  void send(uint32_t rid, std::function<void(Result<FetchResponse>)> done, bool with_body) {
    std::unique_lock lock(mutex_);
    auto transfer = find(rid);
    if (!transfer) return answer_now(lock, done, fail("unknown request " + std::to_string(rid)));
    if (transfer->cancelled) return answer_now(lock, done, take_cancelled(rid));
    if (transfer->stage != Transfer::Stage::prepared)
      return answer_now(lock, done, fail("request " + std::to_string(rid) + " was already sent"));
    transfer->stage = Transfer::Stage::sending;
    transfer->with_body = with_body;
    transfer->send_waiter = std::move(done);
    lock.unlock();
    post([this, transfer] { start_hop(transfer); });
  }

  // A read before send is an error, unless the transfer was already cancelled, in which case it
  // gets the cancelled answer. wake_locked may satisfy the read at once from buffered bytes; the
  // answer is then given by run_due once the lock is free.
  void read(uint32_t rid, std::function<void(Result<std::string>)> done) {
    {
      std::unique_lock lock(mutex_);
      auto transfer = find(rid);
      if (!transfer) return answer_now(lock, done, fail("unknown request " + std::to_string(rid)));
      if (transfer->stage == Transfer::Stage::prepared && !transfer->cancelled)
        return answer_now(lock, done, fail("request " + std::to_string(rid) + " has not been sent"));
      if (transfer->read_waiter)
        return answer_now(lock, done, fail("request " + std::to_string(rid) + " is already being read"));
      transfer->read_waiter = std::move(done);
      wake_locked(*transfer);
    }
    run_due();
  }

  // An unknown rid is ignored, so cancelling twice or after the end does nothing.
  void cancel(uint32_t rid) {
    {
      std::lock_guard lock(mutex_);
      auto transfer = find(rid);
      if (!transfer) return;
      transfer->body.clear();  // a later read answers "Request cancelled", not with what was left
      cancel_locked(*transfer, transfer);
    }
    run_due();
  }

 private:
  // type_identity_t keeps the answer argument out of deduction, so T comes from `done` alone, and
  // a fail(...) value converts into Result<T>. The lock is released before `done` runs, so `done`
  // may call back into the client.
  template <class T>
  static void answer_now(std::unique_lock<std::mutex>& lock, const std::function<void(Result<T>)>& done,
                         std::type_identity_t<Result<T>> answer) {
    lock.unlock();
    done(std::move(answer));
  }

  // A HEAD answer is treated as bodiless whatever its status.
  static bool has_no_body_for(const Transfer& t) { return has_no_body(t.status) || t.request.method == "HEAD"; }

  // Caller holds mutex_. A send that waits for the body too has waited enough.
  static bool body_ready(const Transfer& t, std::chrono::steady_clock::time_point now) {
    // The send answer is given as soon as any one of these holds. For example, with a body
    // trickling in, the send is answered 10 ms after the head with whatever bytes have arrived by
    // then.
    return has_no_body_for(t) || t.body_done || t.body.size() >= kMaxChunk || now >= t.head_at + kBodyGrace;
  }

  // Caller holds mutex_. The answer a send of `t` gets now, if there is one yet.
  std::optional<Result<FetchResponse>> send_answer(Transfer& t) {
    using Answer = Result<FetchResponse>;
    // Order matters: a cancel wins over any other state, a still-running head gives no answer yet,
    // and a failure forgets the rid as it is reported.
    if (t.cancelled) return Answer(take_cancelled(t.rid));
    if (t.stage == Transfer::Stage::sending) return std::nullopt;
    if (t.stage == Transfer::Stage::failed) {
      transfers_.erase(t.rid);
      return Answer(fail(t.error));
    }
    // If the head has arrived but the body is not ready, the send keeps waiting. wake_body_waiters
    // or the next body bytes wake it again.
    if (t.with_body && !body_ready(t, std::chrono::steady_clock::now())) return std::nullopt;
    FetchResponse response{t.status, t.reason, t.url, t.headers};
    if (response.status_text.empty()) response.status_text = reason_phrase(response.status);
    if (t.with_body) {
      response.body = take_chunk(t);
      // take_chunk's last byte is the done flag; it is moved into body_complete and removed from
      // the body.
      response.body_complete = response.body.back() == '\1';
      response.body.pop_back();
    }
    return Answer(std::move(response));
  }

  // Caller holds mutex_. Up to the bytes available now with the done flag as last byte, if any are.
  std::optional<Result<std::string>> read_answer(Transfer& t) {
    using Answer = Result<std::string>;
    if (t.cancelled) return Answer(take_cancelled(t.rid));
    if (t.stage == Transfer::Stage::failed) {
      transfers_.erase(t.rid);
      return Answer(fail(t.error));
    }
    if (t.stage == Transfer::Stage::sending) return std::nullopt;
    if (!has_no_body_for(t) && t.body.empty() && !t.body_done) return std::nullopt;
    return Answer(take_chunk(t));
  }

  // Caller holds mutex_ and the head has arrived. The bytes buffered now, at most one chunk, with the
  // done flag as last byte; a transfer whose body is all handed out is forgotten.
  std::string take_chunk(Transfer& t) {
    if (has_no_body_for(t)) {
      // The server may still be finishing; nothing it sends belongs to the page.
      cancel_locked(t, t.shared_from_this());
      transfers_.erase(t.rid);
      return std::string(1, '\1');
    }
    std::string chunk;
    if (t.body.size() <= kMaxChunk) {
      chunk.swap(t.body);
    } else {
      chunk = t.body.substr(0, kMaxChunk);
      t.body.erase(0, kMaxChunk);
    }
    bool done = t.body_done && t.body.empty();
    chunk.push_back(done ? '\1' : '\0');
    if (done) transfers_.erase(t.rid);
    // The resume runs on the loop thread, which owns the easy handle. It checks `easy` because the
    // handle may have been released before the task runs.
    if (t.paused && t.body.size() < kLowWater) {
      t.paused = false;
      // The task holds a shared_ptr, so the transfer outlives the erase from transfers_ just
      // above.
      post([transfer = t.shared_from_this()] {
        if (transfer->easy) curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
      });
    }
    return chunk;
  }

  // Caller holds mutex_ and has just changed `t`: waiters it now satisfies are answered by `run_due`.
  void wake_locked(Transfer& t) {
    // Each waiter is taken out while its answer is worked out: that may cancel the transfer, which
    // wakes it again.
    if (t.send_waiter) {
      auto waiter = std::exchange(t.send_waiter, nullptr);
      if (auto answer = send_answer(t)) {
        due_.push_back(
            [waiter = std::move(waiter), answer = std::move(*answer)]() mutable { waiter(std::move(answer)); });
      } else {
        t.send_waiter = std::move(waiter);
      }
    }
    if (t.read_waiter && !t.send_waiter) {
      auto waiter = std::exchange(t.read_waiter, nullptr);
      if (auto answer = read_answer(t)) {
        due_.push_back(
            [waiter = std::move(waiter), answer = std::move(*answer)]() mutable { waiter(std::move(answer)); });
      } else {
        t.read_waiter = std::move(waiter);
      }
    }
  }

  // Answers outside the lock: a reply may post to other threads or, in tests, call back in.
  void run_due() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(due_);
    }
    for (auto& answer : ready) answer();
  }

  std::shared_ptr<Transfer> find(uint32_t rid) {
    auto it = transfers_.find(rid);
    return it == transfers_.end() ? nullptr : it->second;
  }

  // The rid is forgotten along with the cancelled answer, so any later send or read gets "unknown
  // request".
  std::unexpected<std::string> take_cancelled(uint32_t rid) {
    transfers_.erase(rid);
    return fail(std::string(kCancelled));
  }

  // Caller holds mutex_.
  void cancel_locked(Transfer& transfer, std::shared_ptr<Transfer> keep) {
    transfer.cancelled = true;
    wake_locked(transfer);
    post([this, keep = std::move(keep)] {
      if (keep->easy) {
        live_.erase(keep->easy);
        release(*keep);
      }
    });
  }

  // curl_multi_wakeup interrupts curl_multi_poll, so the loop runs the task without waiting out
  // the poll timeout.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(inbox_mutex_);
      inbox_.push_back(std::move(task));
    }
    curl_multi_wakeup(multi_);
  }

  // Each round runs the posted tasks, advances the transfers, answers what the callbacks made
  // ready, finishes the hops that completed, answers again, then sleeps until there is network
  // activity, a wakeup, or the next body grace period ends. Tasks still queued when stopping_ is
  // seen are never run.
  void loop() {
    for (;;) {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(inbox_mutex_);
        if (stopping_) return;
        tasks.swap(inbox_);
      }
      for (auto& task : tasks) task();
      int running = 0;
      curl_multi_perform(multi_, &running);
      run_due();
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto it = live_.find(message->easy_handle);
        if (it == live_.end()) continue;
        auto transfer = it->second;
        // The result code is read before finish_hop removes the handle.
        CURLcode code = message->data.result;  // `message` is invalid once the handle is removed
        live_.erase(it);
        finish_hop(transfer, code);
      }
      run_due();
      curl_multi_poll(multi_, nullptr, 0, wake_body_waiters(), nullptr);
    }
  }

  // Loop thread. Answers the sends whose wait for the body is over; the time until the next one ends.
  int wake_body_waiters() {
    int wait_ms = 1000;
    {
      std::lock_guard lock(mutex_);
      auto now = std::chrono::steady_clock::now();
      for (auto& [easy, transfer] : live_) {
        auto& t = *transfer;
        if (!t.send_waiter || !t.with_body || t.stage != Transfer::Stage::answered) continue;
        if (body_ready(t, now)) {
          wake_locked(t);
        } else {
          auto left = std::chrono::ceil<std::chrono::milliseconds>(t.head_at + kBodyGrace - now).count();
          wait_ms = std::min<int>(wait_ms, static_cast<int>(std::max<int64_t>(1, left)));
        }
      }
    }
    run_due();
    return wait_ms;
  }

  // Nulls what it frees, so a second call is harmless. Both the destructor and cancel_locked's
  // task may reach the same transfer.
  void release(Transfer& transfer) {
    if (transfer.easy) {
      curl_multi_remove_handle(multi_, transfer.easy);
      curl_easy_cleanup(transfer.easy);
      transfer.easy = nullptr;
    }
    if (transfer.header_list) {
      curl_slist_free_all(transfer.header_list);
      transfer.header_list = nullptr;
    }
  }

  // Takes mutex_ itself, so it must not be called with mutex_ held.
  void fail_transfer(Transfer& transfer, std::string error) {
    std::lock_guard lock(mutex_);
    transfer.stage = Transfer::Stage::failed;
    transfer.error = std::move(error);
    wake_locked(transfer);
  }

  // Loop thread.
  void start_hop(const std::shared_ptr<Transfer>& transfer) {
    {
      std::lock_guard lock(mutex_);
      if (transfer->cancelled) return;
    }
    auto& t = *transfer;
    // Scope is checked again here so a host never sees a request it may not receive.
    if (!t.scope || !t.scope->allows(t.url)) {
      return fail_transfer(t, "URL not allowed on the configured scope: " + t.url);
    }
    CURL* easy = curl_easy_init();
    if (!easy) return fail_transfer(t, "could not start a request");
    t.easy = easy;
    const auto& request = t.request;
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // every hop goes through the scope
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Negotiates HTTP/2 on https connections only; plain http stays on HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpClient::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClient::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // owner() reads this back from the handle, because the static callbacks only receive the
    // Transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    // An empty string asks libcurl to offer every encoding it supports and to decode the body
    // before on_body sees it.
    if (!has_header(request.headers, "accept-encoding")) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout_ms.value_or(timeouts_.connect_ms)));
    // A server that goes quiet ends the transfer instead of keeping it forever. A transfer paused
    // because the page reads slowly is not counted as quiet.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second for idle_ms/1000 seconds ends the transfer. For example, idle_ms
    // 30000 gives 30 s, and idle_ms 500 is raised to 1 s.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(timeouts_.idle_ms / 1000)));

    // HEAD sends no body. Any non-GET method, or a GET with a body, sends request.body (or an
    // empty one) with an explicit size. A method other than POST then overrides the verb. libcurl
    // reads the body from request.body's buffer, so it must not change while this handle lives.
    if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.body || (request.method != "GET")) {
      const std::string& body = request.body ? *request.body : empty_;
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    for (const auto& [name, value] : request.headers) {
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    t.header_list = curl_slist_append(t.header_list, "Expect:");  // no 100-continue round trip
    if (request.body && !has_header(request.headers, "content-type")) {
      t.header_list = curl_slist_append(t.header_list, "Content-Type:");  // libcurl would add a form type
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
    // Entered in live_ before joining the multi handle, so the completion message for this handle
    // always finds its transfer.
    live_[easy] = transfer;
    curl_multi_add_handle(multi_, easy);
  }

  // Loop thread, after the handle left `live_`.
  void finish_hop(const std::shared_ptr<Transfer>& transfer, CURLcode code) {
    auto& t = *transfer;
    std::string next;
    if (char* location = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      next = location;
    std::string detail = t.error_buffer[0] ? t.error_buffer : curl_easy_strerror(code);
    release(t);

    std::unique_lock lock(mutex_);
    if (t.cancelled) return;
    if (code != CURLE_OK) {
      t.stage = Transfer::Stage::failed;
      t.error = "error sending request for url (" + t.url + "): " + detail;
      wake_locked(t);
      return;
    }
    if (!t.following) {
      t.body_done = true;
      // A hop whose head never ended the sending stage is still marked answered, so its waiters
      // get an answer.
      if (t.stage == Transfer::Stage::sending) t.stage = Transfer::Stage::answered;
      wake_locked(t);
      return;
    }
    // `redirects` counts hops already followed. With the default of 10, the eleventh redirect
    // fails. Every new target is checked against the scope before it is requested.
    uint32_t limit = t.request.max_redirections.value_or(kDefaultMaxRedirections);
    if (next.empty()) {
      t.stage = Transfer::Stage::failed;
      t.error = "error following redirect for url (" + t.url + "): no usable location";
    } else if (t.redirects >= limit) {
      t.stage = Transfer::Stage::failed;
      t.error = "error following redirect for url (" + t.url + "): too many redirects";
    } else if (!t.scope->allows(next)) {
      t.stage = Transfer::Stage::failed;
      t.error = "URL not allowed on the configured scope: " + next;
    }
    if (t.stage == Transfer::Stage::failed) {
      wake_locked(t);
      return;
    }
    // Browsers' rules: 303 (and 301/302 after POST) continue as GET without the body.
    long status = t.status;
    auto& request = t.request;
    if ((status == 303 && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      drop_headers(request.headers, {"content-type", "content-length", "content-encoding"});
    }
    // Credentials are dropped when the scheme, host or port changes, or when either URL fails to
    // parse.
    auto from = parse_url(t.url), to = parse_url(next);
    if (!from || !to || from->scheme != to->scheme || from->host != to->host || from->port != to->port) {
      drop_headers(request.headers, {"authorization", "cookie", "proxy-authorization"});
    }
    // The hop state is reset so on_header starts the next response from scratch. mutex_ is
    // released first because start_hop may take it through fail_transfer.
    t.url = next;
    t.redirects += 1;
    t.following = false;
    t.status = 0;
    t.reason.clear();
    t.headers.clear();
    lock.unlock();
    start_hop(transfer);
  }

  static HttpClient& owner(Transfer& t) {
    void* self = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_PRIVATE, &self);
    return *static_cast<HttpClient*>(self);
  }

  // Called for every header line of every response on this hop, including 1xx interim answers and
  // the blank line that ends each head. A status line resets the collected headers, so only the
  // last response's headers remain.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto& client = owner(t);
    std::string_view line(data, size * count);
    std::lock_guard lock(client.mutex_);
    if (t.stage != Transfer::Stage::sending) return line.size();  // trailers
    if (auto status = parse_status_line(line)) {
      t.status = status->first;
      t.reason = std::move(status->second);
      t.headers.clear();
      return line.size();
    }
    if (trim(line).empty()) {
      // 1xx interim answers other than 101 are skipped; the real head follows them.
      if (t.status >= 100 && t.status < 200 && t.status != 101) return line.size();  // interim answer
      // maxRedirections 0 hands the redirect itself to the page.
      if (is_redirect(t.status) && has_header(t.headers, "location") && t.request.max_redirections != 0u) {
        t.following = true;
      } else {
        t.stage = Transfer::Stage::answered;
        t.head_at = std::chrono::steady_clock::now();
        client.wake_locked(t);
      }
      return line.size();
    }
    if (auto header = parse_header_line(line)) t.headers.push_back(std::move(*header));
    return line.size();
  }

  // Returning 0 for a cancelled transfer makes libcurl abort it with a write error. Bytes of a
  // redirect or of a bodiless status are accepted but dropped. Once kHighWater bytes are waiting
  // unread, delivery pauses until take_chunk drains the buffer below kLowWater.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto& client = owner(t);
    size_t length = size * count;
    std::lock_guard lock(client.mutex_);
    if (t.cancelled) return 0;
    if (t.following || has_no_body(t.status)) return length;
    if (t.body.size() >= kHighWater) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again on resume
    }
    t.body.append(data, length);
    client.wake_locked(t);
    return length;
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  // Easy handles currently in the multi handle. Only the loop thread reads or changes it, and the
  // destructor does so after the join.
  std::map<CURL*, std::shared_ptr<Transfer>> live_;  // loop thread only
  // Guards inbox_ and stopping_ only. mutex_ guards transfers, due_ and the rid counter.
  std::mutex inbox_mutex_;
  std::vector<std::function<void()>> inbox_;
  bool stopping_ = false;
  HttpTimeouts timeouts_;
  std::mutex mutex_;
  std::vector<std::function<void()>> due_;  // answers to give once mutex_ is released
  std::map<uint32_t, std::shared_ptr<Transfer>> transfers_;
  uint32_t next_rid_ = 1;
  // Body for non-GET requests that carry none; it lives as long as the client, so libcurl's
  // pointer to it stays valid.
  const std::string empty_;
};

// ------------------------------------------------------------------------------------------ HttpPlugin

HttpPlugin::HttpPlugin(std::optional<std::vector<std::string>> scope, HttpTimeouts timeouts)
    : timeouts_(timeouts) {
  // Without an explicit scope, scope_for builds one from the app's plugin config the first time it
  // is needed.
  if (scope) scope_ = std::make_shared<const UrlScope>(*scope);
}

HttpPlugin::~HttpPlugin() = default;

// Built once from plugin_config["http"]["scope"], keeping only string entries. A missing config
// gives a scope with no patterns, and that scope allows nothing.
std::shared_ptr<const UrlScope> HttpPlugin::scope_for(const App& app) {
  std::lock_guard lock(scope_mutex_);
  if (!scope_) {
    std::vector<std::string> patterns;
    const auto& config = app.context().plugin_config;
    if (auto http = config.find("http"); http != config.end() && http->contains("scope")) {
      for (const auto& pattern : (*http)["scope"])
        if (pattern.is_string()) patterns.push_back(pattern.get<std::string>());
    }
    scope_ = std::make_shared<const UrlScope>(patterns);
  }
  return scope_;
}

// Rejects a URL outside the scope before any rid exists. With no scope passed and none built yet,
// the request is refused. The method is uppercased, so "post" is sent and compared as "POST".
Result<uint32_t> HttpPlugin::prepare(FetchRequest request, std::shared_ptr<const UrlScope> scope) {
  if (!scope) {
    std::lock_guard lock(scope_mutex_);
    scope = scope_;
  }
  if (!scope || !scope->allows(request.url))
    return fail("URL not allowed on the configured scope: " + request.url);
  for (auto& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return client().add(std::move(request), std::move(scope));
}

// The client and its loop thread are created on first use, exactly once even when several threads
// call this together.
HttpClient& HttpPlugin::client() {
  std::call_once(client_once_, [this] { client_ = std::make_unique<HttpClient>(timeouts_); });
  return *client_;
}

namespace {

// Waits for an answer the client gives on its own thread: for host code and tests, never for commands.
template <class T, class Start>
Result<T> wait_for_answer(Start start) {
  auto answer = std::make_shared<std::promise<Result<T>>>();
  auto future = answer->get_future();
  start([answer](Result<T> result) { answer->set_value(std::move(result)); });
  return future.get();
}

}  // namespace

void HttpPlugin::send(uint32_t rid, std::function<void(Result<FetchResponse>)> done, bool with_body) {
  client().send(rid, std::move(done), with_body);
}
void HttpPlugin::read_body(uint32_t rid, std::function<void(Result<std::string>)> done) {
  client().read(rid, std::move(done));
}
Result<FetchResponse> HttpPlugin::send(uint32_t rid, bool with_body) {
  return wait_for_answer<FetchResponse>([&](auto done) { send(rid, std::move(done), with_body); });
}
Result<std::string> HttpPlugin::read_body(uint32_t rid) {
  return wait_for_answer<std::string>([&](auto done) { read_body(rid, std::move(done)); });
}
void HttpPlugin::cancel(uint32_t rid) { client().cancel(rid); }

namespace {

// Accepts base64 text, an array of numbers 0–255, or a JSON binary value. The base64 buffer of
// size/4*3+3 bytes is never too small: "aGk=" gets 6 bytes and decodes to 2.
Result<std::string> decode_body(const Json& data) {
  if (data.is_string()) {
    const auto& text = data.get_ref<const std::string&>();
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      return fail("data is not valid base64");
    out.resize(length);
    return out;
  }
  if (data.is_array()) {
    std::string out;
    out.reserve(data.size());
    for (const auto& byte : data) {
      if (!byte.is_number_unsigned() || byte.get<uint64_t>() > 255) return fail("data must hold bytes");
      out.push_back(static_cast<char>(byte.get<uint64_t>()));
    }
    return out;
  }
  if (data.is_binary()) return std::string(data.get_binary().begin(), data.get_binary().end());
  return fail("data must be bytes or base64 text");
}

// Headers a browser never lets a page set: they describe the connection, the body's framing or the
// user's identity, which are the client's business. Names starting with "proxy-" or "sec-" too.
constexpr std::string_view kForbiddenHeaders[] = {
    "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
    "connection",     "content-length",  "cookie",                         "cookie2",
    "date",           "dnt",             "expect",                         "host",
    "keep-alive",     "origin",          "referer",                        "set-cookie",
    "te",             "trailer",         "transfer-encoding",              "upgrade",
    "via"};
constexpr std::string_view kMethodOverrides[] = {"x-http-method", "x-http-method-override",
                                                 "x-method-override"};
constexpr std::string_view kForbiddenMethods[] = {"CONNECT", "TRACE", "TRACK"};

bool is_forbidden_method(std::string_view method) {
  std::string upper(method);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::ranges::find(kForbiddenMethods, std::string_view(upper)) != std::end(kForbiddenMethods);
}

// Names are compared lowercased. A method-override header is refused when any listed method is
// forbidden: "GET, trace" contains TRACE and is rejected.
bool is_forbidden_header(std::string_view name, std::string_view value) {
  auto low = lower(name);
  if (low.starts_with("proxy-") || low.starts_with("sec-")) return true;
  if (std::ranges::find(kForbiddenHeaders, std::string_view(low)) != std::end(kForbiddenHeaders)) return true;
  if (std::ranges::find(kMethodOverrides, std::string_view(low)) != std::end(kMethodOverrides)) {
    // A comma-separated list of methods: any forbidden one forbids the header.
    for (size_t start = 0; start <= value.size();) {
      auto comma = value.find(',', start);
      if (is_forbidden_method(trim(value.substr(start, comma - start)))) return true;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return false;
}

// A method or header name is an HTTP token: nothing that could end the line or start another field.
bool is_token(std::string_view text) {
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || extra.find(ch) != std::string_view::npos;
  });
}

// Header values travel to libcurl verbatim: a CR or LF would smuggle in headers of the page's choosing.
bool is_field_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Checks run in order, and the first failure is reported with its clientConfig key. A url is
// required, a method is optional, headers must be [name, value] string pairs, and the body comes
// either from `data` or from raw bytes sent with the command, never both.
Result<FetchRequest> decode_request(const Invocation& call) {
  auto config = decode_arg<Json>(call, "clientConfig");
  if (!config) return fail(config.error());
  if (!config->is_object()) return fail(argument_error(call.command, "clientConfig", "expected an object"));
  auto bad = [&](std::string_view key, std::string_view reason) {
    return fail(argument_error(call.command, "clientConfig." + std::string(key), reason));
  };
  FetchRequest request;
  const Json& c = *config;
  if (c.contains("method")) {
    if (!c["method"].is_string()) return bad("method", "expected a string");
    request.method = c["method"].get<std::string>();
    if (!is_token(request.method)) return bad("method", "not a valid HTTP method");
    if (is_forbidden_method(request.method))
      return bad("method", "the method " + request.method + " is not allowed");
  }
  if (!c.contains("url") || !c["url"].is_string()) return bad("url", "expected a string");
  request.url = c["url"].get<std::string>();
  if (c.contains("headers") && !c["headers"].is_null()) {
    if (!c["headers"].is_array()) return bad("headers", "expected a list of [name, value] pairs");
    for (const auto& pair : c["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return bad("headers", "expected a list of [name, value] pairs");
      auto name = pair[0].get<std::string>();
      auto value = pair[1].get<std::string>();
      if (!is_token(name)) return bad("headers", "a header name is not a valid HTTP token");
      if (!is_field_value(value))
        return bad("headers", "the value of '" + name + "' contains a line break or NUL");
      if (is_forbidden_header(name, value))
        return bad("headers", "the header '" + name + "' is set by the client, not by the page");
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (c.contains("data") && !c["data"].is_null()) {
    if (call.bytes) return bad("data", "the body came as raw bytes already");
    auto body = decode_body(c["data"]);
    if (!body) return bad("data", body.error());
    request.body = std::move(*body);
  } else if (call.bytes) {
    // The command owns the bytes it was sent with: no copy of an upload's body.
    request.body = std::move(*call.bytes);
  }
  if (c.contains("maxRedirections") && !c["maxRedirections"].is_null()) {
    // maxRedirections must fit in 32 bits; 0 gives the page the redirect response itself.
    auto n = ArgDecoder<uint32_t>::decode(c["maxRedirections"]);
    if (!n) return bad("maxRedirections", n.error());
    request.max_redirections = *n;
  }
  if (c.contains("connectTimeout") && !c["connectTimeout"].is_null()) {
    auto n = ArgDecoder<uint64_t>::decode(c["connectTimeout"]);
    if (!n) return bad("connectTimeout", n.error());
    // Stored in milliseconds and used in place of the client's default connect timeout for this
    // request.
    request.connect_timeout_ms = *n;
  }
  if (c.contains("proxy") && !c["proxy"].is_null()) {
    // A proxy of the page's choosing would see every request, bearer token included, and could reach
    // any host and port: only the user's own proxy settings apply.
    spdlog::warn("http: the proxy option is ignored");
  }
  if (c.contains("danger") && !c["danger"].is_null()) {
    // Every allowed host is one of ours: certificate and host-name checks stay on regardless.
    spdlog::warn("http: the danger option is ignored; TLS is always verified");
  }
  return request;
}

}  // namespace

// "HTTP/1.1 404 Not Found" gives {404, "Not Found"}. "HTTP/2 200" gives {200, ""}, because nothing
// follows the code. A status that is not a number parses as 0.
std::optional<std::pair<long, std::string>> parse_status_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  auto space = line.find(' ');
  auto rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  long status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
  return std::pair{status, rest.size() > 4 ? std::string(trim(rest.substr(4))) : std::string()};
}

// Lines without a colon are not headers and are dropped by on_header.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
}

// Keeps order and repeated names, so several Set-Cookie headers stay separate.
Json header_pairs(const std::vector<std::pair<std::string, std::string>>& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

// Layout: the JSON head's length as 4 big-endian bytes, the JSON head, the body bytes, and one
// done-flag byte. A 50-byte head starts 00 00 00 32. Invalid UTF-8 in header values is replaced
// rather than failing the dump.
std::string pack_answer(const FetchResponse& response, uint32_t rid) {
  Json head{{"status", response.status},
            {"statusText", response.status_text},
            {"url", response.url},
            {"headers", header_pairs(response.headers)},
            {"rid", rid}};
  std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto size = static_cast<uint32_t>(text.size());
  std::string out;
  out.reserve(4 + text.size() + response.body.size() + 1);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  out += text;
  out += response.body;
  out.push_back(response.body_complete ? '\1' : '\0');
  return out;
}

namespace {
// Tags are scoped per window, so the same tag in two windows names two different fetches.
std::string tag_key(const std::string& window, const std::string& tag) { return window + "\n" + tag; }
}  // namespace

// tags_mutex_ is held from the pending-cancel check until the rid is recorded in tagged_. A
// concurrent cancel_tagged therefore either finds the rid or leaves the tag for this check to see.
// The command returns null at once, and the packed binary answer is given later through `reply`.
Result<Json> HttpPlugin::fetch_at_once(App& app, const Invocation& call, FetchRequest request) {
  auto tag = decode_arg<std::optional<std::string>>(call, "cancelTag");
  if (!tag) return fail(tag.error());
  if (*tag && (*tag)->size() > kMaxCancelTag)
    return fail(argument_error(call.command, "cancelTag", "longer than 64 characters"));
  std::optional<std::string> key;
  if (*tag) key = tag_key(call.window, **tag);
  std::unique_lock lock(tags_mutex_);
  if (key) {
    // The page gave up on this request before it got here.
    if (auto it = std::ranges::find(cancelled_tags_, *key); it != cancelled_tags_.end()) {
      cancelled_tags_.erase(it);
      return fail(std::string(kCancelled));
    }
  }
  auto rid = prepare(std::move(request), scope_for(app));
  if (!rid) return fail(rid.error());
  if (key) tagged_[*key] = *rid;
  lock.unlock();
  auto reply = answer_later(call);
  send(
      *rid,
      [this, reply, rid = *rid, key](Result<FetchResponse> response) {
        if (key) {
          std::lock_guard tags(tags_mutex_);
          tagged_.erase(*key);
        }
        if (!response) return reply(fail(response.error()));
        auto packed = pack_answer(*response, rid);
        reply(Json::binary(Json::binary_t::container_type(packed.begin(), packed.end())));
      },
      true);
  return nullptr;
}

// A tag with no running fetch is remembered in a FIFO of at most 256 entries. cancel runs after
// the lock is released, because its answers may call back into the fetch callback, which takes
// tags_mutex_.
void HttpPlugin::cancel_tagged(const std::string& window, const std::string& tag) {
  std::optional<uint32_t> rid;
  {
    std::lock_guard lock(tags_mutex_);
    auto key = tag_key(window, tag);
    if (auto it = tagged_.find(key); it != tagged_.end()) {
      rid = it->second;
    } else {
      // Its fetch has not run yet (or has long answered): remember the tag for a while.
      if (cancelled_tags_.size() >= kMaxCancelledTags) cancelled_tags_.erase(cancelled_tags_.begin());
      cancelled_tags_.push_back(std::move(key));
    }
  }
  if (rid) cancel(*rid);
}

void HttpPlugin::register_commands(CommandTable& table) {
  table["fetch"] = [this](App& app, const Invocation& call) -> Result<Json> {
    auto request = decode_request(call);
    if (!request) return fail(request.error());
    auto at_once = decode_arg<std::optional<bool>>(call, "send");
    if (!at_once) return fail(at_once.error());
    // "send": true prepares, sends and returns head plus first body chunk in one packed binary
    // answer. Otherwise only the rid is returned, for later fetch_send and fetch_read_body calls.
    if (at_once->value_or(false)) return fetch_at_once(app, call, std::move(*request));
    auto rid = prepare(std::move(*request), scope_for(app));
    if (!rid) return fail(rid.error());
    return *rid;
  };
  // Sending and reading answer from the transfer thread when the network has: the command's worker
  // is free again at once.
  table["fetch_send"] = [this](App&, const Invocation& call) -> Result<Json> {
    auto rid = decode_arg<uint32_t>(call, "rid");
    if (!rid) return fail(rid.error());
    auto reply = answer_later(call);
    // The head is returned as plain JSON without body bytes; the body comes through
    // fetch_read_body.
    send(*rid, [reply, rid = *rid](Result<FetchResponse> response) {
      if (!response) return reply(fail(response.error()));
      reply(Json{{"status", response->status},
                 {"statusText", response->status_text},
                 {"url", response->url},
                 {"headers", header_pairs(response->headers)},
                 {"rid", rid}});
    });
    return nullptr;
  };
  table["fetch_read_body"] = [this](App&, const Invocation& call) -> Result<Json> {
    auto rid = decode_arg<uint32_t>(call, "rid");
    if (!rid) return fail(rid.error());
    auto reply = answer_later(call);
    read_body(*rid, [reply](Result<std::string> chunk) {
      if (!chunk) return reply(fail(chunk.error()));
      // The chunk's last byte is the done flag added by take_chunk, which the page strips.
      reply(Json::binary(Json::binary_t::container_type(chunk->begin(), chunk->end())));
    });
    return nullptr;
  };
  table["fetch_cancel"] = [this](App&, const Invocation& call) -> Result<Json> {
    // A cancelTag argument takes precedence; only without it is a rid required.
    if (call.args.is_object() && call.args.contains("cancelTag")) {
      auto tag = decode_arg<std::string>(call, "cancelTag");
      if (!tag) return fail(tag.error());
      if (tag->size() > kMaxCancelTag)
        return fail(argument_error(call.command, "cancelTag", "longer than 64 characters"));
      cancel_tagged(call.window, *tag);
      return nullptr;
    }
    auto rid = decode_arg<uint32_t>(call, "rid");
    if (!rid) return fail(rid.error());
    cancel(*rid);
    return nullptr;
  };
}

}  // namespace shell::plugins
