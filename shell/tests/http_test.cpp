/*
 * Tests the HTTP plug-in in two layers: pure checks of URL scope matching and of the bulk base64
 * encoder, then end-to-end runs through an HttpApp fixture that wires the plug-in into an app
 * beside a loopback test server. A request follows one of two paths: "fetch" returns a request id,
 * "fetch_send" returns the JSON head, and "fetch_read_body" is repeated until a chunk's trailing
 * flag byte is 1; or "fetch" with "send" answers with a packed blob of a 4-byte big-endian head
 * length, the head JSON, the first body bytes and the flag. Most behaviour tests run both paths,
 * then read the server's own request log to prove which requests actually left.
 */
#include "plugins/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <future>

#include "core/crypto.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "support/local_server.hpp"

namespace shell::plugins {
namespace {
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Scheme, host, port and path are each matched on their own, so a pattern's text appearing
// elsewhere in the URL (a longer host, the path, user info) must not count as a match.
TEST(UrlScope, MatchesSchemeHostPortAndPathSeparately) {
  UrlScope scope(
      {"https://api.qelt.gg/*", "https://*.qelt.gg/*", "https://dl.qelt.gg/*", "http://127.0.0.1:8787/*"});
  struct Case {
    const char* url;
    bool allowed;
  };
  // The explicit ":443" case passes only because it equals the https default, while ":8443" does
  // not; host comparison ignores case, as the upper-case case shows.
  for (auto [url, allowed] : std::vector<Case>{
           {"https://api.qelt.gg/v1/login", true},
           {"https://API.QELT.GG/v1", true},
           {"https://api.qelt.gg:443/x", true},
           {"https://cdn.eu.qelt.gg/a.png", true},
           {"http://127.0.0.1:8787/dev/act", true},
           {"https://qelt.gg/", false},             // "*." wants a subdomain
           {"http://api.qelt.gg/v1", false},        // scheme
           {"https://api.qelt.gg:8443/v1", false},  // port
           {"http://127.0.0.1:8788/", false},
           {"http://localhost:8787/", false},
           {"https://api.qelt.gg.evil.com/", false},
           {"https://evil.com/.qelt.gg/x", false},
           {"https://api.qelt.gg@evil.com/x", false},  // user info, host is evil.com
           {"https://evilqelt.gg/", false},
           {"ftp://api.qelt.gg/x", false},
           {"file:///etc/passwd", false},
           {"not a url", false},
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(scope.allows(url), allowed);
  }
}

// Bodies reach the page as base64 text: the quick encoder must write exactly what the careful one does.
TEST(Base64Bulk, WritesTheSameTextAsTheConstantTimeEncoder) {
  // The bytes are random, so only the two bytes forced below are fixed from run to run.
  std::string bytes(1000, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  bytes[0] = '\xff';  // every bit set and none, at both ends of the table
  bytes[1] = '\0';
  // Sizes 0 to 7 cover the empty input and every remainder modulo 3, so both padding forms appear;
  // 999 is 3 × 333 with no padding, while 1000 leaves one byte over and ends in "==".
  for (size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 999, 1000}) {
    SCOPED_TRACE(size);
    std::string_view part(bytes.data(), size);
    EXPECT_EQ(base64_encode_bulk(part),
              base64_encode({reinterpret_cast<const unsigned char*>(part.data()), part.size()}));
  }
}

// ---------------------------------------------------------------------------- against a loopback server

struct HttpApp {
  // Declared before app, so the server is built first and outlives the app on destruction, keeping
  // it up while in-flight requests shut down.
  testing::LocalServer server;
  std::unique_ptr<App> app;

  // extra_scope lets a test add patterns, as the proxy test does; timeouts go straight to the
  // plug-in.
  explicit HttpApp(const std::vector<std::string>& extra_scope = {}, HttpTimeouts timeouts = {}) {
    Context context;
    // The invocations below name "main" as their caller, which is what this capability is granted
    // to.
    Capability grant{"main-capability", {"main"}, {}};
    for (const char* c : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel"})
      grant.permissions.insert(std::string("http:") + c);
    context.capabilities.push_back(grant);
    // The scope always holds the loopback server's origin with any path, plus the wildcard
    // subdomain pattern.
    context.plugin_config["http"] = {{"scope", {server.origin() + "/*", "https://*.qelt.gg/*"}}};
    for (const auto& pattern : extra_scope) context.plugin_config["http"]["scope"].push_back(pattern);
    app = Builder(make_mock_backend()).plugin(std::make_unique<HttpPlugin>(std::nullopt, timeouts)).build(context);
  }

  // Every command goes through the app under the "plugin:http|" prefix and blocks until answered.
  Result<Json> call(const std::string& command, Json args) {
    return app->invoke_sync({"plugin:http|" + command, "main", std::move(args)});
  }

  // Only validates and registers the request; nothing is sent, which is why errors from bad
  // configs surface here.
  Result<uint32_t> prepare(Json config) {
    auto rid = call("fetch", {{"clientConfig", std::move(config)}});
    if (!rid) return fail(rid.error());
    return rid->get<uint32_t>();
  }

  struct Reply {
    Json head;
    std::string body;
    int chunks = 0;  // the body's pieces, the one that came with the head included
  };
  // Step by step: prepare, send, read. At once: one command that brings the head with the body so
  // far (the page's way), then reads for whatever did not come with it.
  enum class Way { step_by_step, at_once };
  // Lets a test loop over both paths and run the same expectations on each.
  static constexpr Way kWays[] = {Way::step_by_step, Way::at_once};

  // Returns the assembled head and body, or the first command's error unchanged so tests can match
  // its text.
  Result<Reply> fetch(Json config, Way way = Way::step_by_step) {
    Reply reply;
    uint32_t rid = 0;
    if (way == Way::at_once) {
      auto answer = call("fetch", {{"clientConfig", std::move(config)}, {"send", true}});
      if (!answer) return fail(answer.error());
      const auto& bytes = answer->get_binary();
      std::string packed(bytes.begin(), bytes.end());
      // Four length bytes plus the final flag byte are the least a valid answer holds.
      if (packed.size() < 5) return fail("short answer");
      // Big-endian: length bytes 00 00 01 02 give 258, so the head is packed[4..262) and the body
      // starts at 262.
      uint32_t length = (uint32_t(uint8_t(packed[0])) << 24) | (uint32_t(uint8_t(packed[1])) << 16) |
                        (uint32_t(uint8_t(packed[2])) << 8) | uint32_t(uint8_t(packed[3]));
      reply.head = Json::parse(packed.substr(4, length));
      // The body is what lies between the head and the last byte: size − 4 − length − 1 bytes.
      reply.body = packed.substr(4 + length, packed.size() - 5 - length);
      reply.chunks = 1;
      // Flag 1 means the whole body came with the head, so nothing is read and the head's rid is
      // never used.
      if (packed.back() == 1) return reply;
      rid = reply.head["rid"].get<uint32_t>();
    } else {
      auto prepared = prepare(std::move(config));
      if (!prepared) return fail(prepared.error());
      rid = *prepared;
      auto head = call("fetch_send", {{"rid", rid}});
      if (!head) return fail(head.error());
      reply.head = *head;
    }
    // Every chunk ends in a flag byte that is dropped from the body; 1 marks the last chunk.
    for (;;) {
      auto chunk = call("fetch_read_body", {{"rid", rid}});
      if (!chunk) return fail(chunk.error());
      const auto& bytes = chunk->get_binary();
      // An empty answer lacks even the flag byte, so it cannot be told apart from a bad reply and
      // counts as failure.
      if (bytes.empty()) return fail("empty chunk");
      reply.body.append(bytes.begin(), bytes.end() - 1);
      reply.chunks += 1;
      if (bytes.back() == 1) return reply;
    }
  }

  // Fetches the server's record of requests it received; the expectations below rely on the
  // "/_log" request itself not appearing in it.
  std::vector<std::string> server_log() {
    auto log = fetch({{"url", server.url("/_log")}});
    // On failure a one-entry sentinel is returned so any ElementsAre check fails visibly instead
    // of throwing.
    return log ? Json::parse(log->body).get<std::vector<std::string>>() : std::vector<std::string>{"no log"};
  }
};

// Exact, case-sensitive match on the first pair with that name; "<absent>" gives a readable
// mismatch rather than an exception.
std::string header(const Json& head, std::string_view name) {
  for (const auto& pair : head["headers"])
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  return "<absent>";
}

// Bodies go as a JSON array of byte values; the PUT case embeds a NUL to show bodies are binary,
// and POST without data must echo nothing.
TEST(HttpPlugin, SendsEachMethodWithItsBody) {
  HttpApp h;
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::string echoed;
  };
  for (const auto& [method, body, echoed] :
       std::vector<Case>{{"GET", std::nullopt, ""},
                         {"POST", "hello", "hello"},
                         {"POST", std::nullopt, ""},
                         {"PUT", std::string("a\0b", 3), std::string("a\0b", 3)},
                         {"PATCH", "{}", "{}"},
                         {"DELETE", std::nullopt, ""},
                         {"HEAD", std::nullopt, ""}}) {
    for (auto way : HttpApp::kWays) {
      SCOPED_TRACE(::testing::Message() << method << (way == HttpApp::Way::at_once ? " at once" : ""));
      Json config{{"method", method}, {"url", h.server.url("/echo")}};
      if (body) {
        config["data"] = Json::array();
        // Iterating as unsigned char keeps bytes above 0x7f as 128–255 instead of negative
        // numbers.
        for (unsigned char c : *body) config["data"].push_back(c);
      }
      auto reply = h.fetch(config, way);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->head["status"], 200);
      EXPECT_EQ(reply->head["statusText"], "OK");
      EXPECT_EQ(header(reply->head, "X-Method"), method);
      EXPECT_EQ(reply->body, echoed);
    }
  }
}

// Here data is a base64 string instead of a byte array, so both shapes of clientConfig.data are
// exercised.
TEST(HttpPlugin, CarriesSeveralMegabytesBothWays) {
  HttpApp h;
  std::string body(5 * 1024 * 1024 + 7, '\0');
  randombytes_buf(body.data(), body.size());
  for (auto way : HttpApp::kWays) {
    auto reply = h.fetch(
        {{"method", "POST"},
         {"url", h.server.url("/echo")},
         {"data", base64_encode({reinterpret_cast<const unsigned char*>(body.data()), body.size()})}},
        way);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body.size(), body.size());
    // EXPECT_TRUE on == avoids gtest printing megabytes of both strings when they differ.
    EXPECT_TRUE(reply->body == body);
    EXPECT_GT(reply->chunks, 1);  // more than one chunk's worth never travels in one answer
  }
}

// The page's uploads come as the command's raw bytes, not as JSON: they reach the server untouched,
// and a request never has two bodies.
TEST(HttpPlugin, SendsTheCommandsRawBytesAsTheBody) {
  HttpApp h;
  std::string bytes(3 * 1024 * 1024 + 1, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  const std::string want = bytes;  // what the server must see, whatever the plug-in does with its copy
  // The body travels as the invocation's raw bytes beside the JSON arguments, not inside them.
  auto body = std::make_shared<std::string>(std::move(bytes));
  Invocation call{"plugin:http|fetch", "main",
                  {{"clientConfig", {{"method", "PUT"}, {"url", h.server.url("/echo")}}}, {"send", true}}};
  call.bytes = body;
  auto answer = h.app->invoke_sync(call);
  ASSERT_TRUE(answer) << answer.error();
  const auto& packed = answer->get_binary();
  uint32_t length = (uint32_t(packed[0]) << 24) | (uint32_t(packed[1]) << 16) | (uint32_t(packed[2]) << 8) |
                    uint32_t(packed[3]);
  auto head = Json::parse(packed.begin() + 4, packed.begin() + 4 + length);
  EXPECT_EQ(header(head, "X-Method"), "PUT");
  // The echo's first part came with the head; the rest is read as usual.
  std::string echoed(packed.begin() + 4 + length, packed.end() - 1);
  // Flag 1 means the echo was complete with the head; otherwise the rest is read by the rid found
  // in the head.
  if (packed.back() != 1) {
    for (;;) {
      auto chunk = h.call("fetch_read_body", {{"rid", head["rid"]}});
      ASSERT_TRUE(chunk) << chunk.error();
      echoed.append(chunk->get_binary().begin(), chunk->get_binary().end() - 1);
      if (chunk->get_binary().back() == 1) break;
    }
  }
  EXPECT_EQ(echoed.size(), want.size());
  EXPECT_TRUE(echoed == want);

  // Setting both clientConfig.data and raw bytes must be refused, with the error naming the JSON
  // field.
  Invocation twice{"plugin:http|fetch", "main",
                   {{"clientConfig", {{"method", "PUT"}, {"url", h.server.url("/echo")}, {"data", "aGk="}}}}};
  twice.bytes = std::make_shared<std::string>("hi");
  auto refused = h.app->invoke_sync(twice);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("clientConfig.data"));
}

TEST(HttpPlugin, StreamsChunksInOrder) {
  HttpApp h;
  std::string want;
  // Builds "chunk-0;chunk-1;…chunk-29;", what the stream endpoint is expected to send for n=30.
  for (int i = 0; i < 30; ++i) want += "chunk-" + std::to_string(i) + ";";
  for (auto way : HttpApp::kWays) {
    auto reply = h.fetch({{"url", h.server.url("/stream?n=30")}}, way);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body, want);
    // The body arrived while the server was still sending: the head did not wait for all of it.
    EXPECT_GT(reply->chunks, 1);
  }
}

// Head headers are a list of name/value pairs, so the three Set-Cookie lines stay separate and in
// order.
TEST(HttpPlugin, PassesEveryHeaderBothWays) {
  HttpApp h;
  auto reply = h.fetch({{"url", h.server.url("/cookies")}});
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> cookies;
  for (const auto& pair : reply->head["headers"])
    if (pair[0] == "Set-Cookie") cookies.push_back(pair[1]);
  EXPECT_THAT(cookies, ElementsAre("a=1; Path=/", "b=2; HttpOnly", "session=xyz; Secure"));
  EXPECT_EQ(header(reply->head, "X-Custom"), "custom value");

  auto sent = h.fetch(
      {{"url", h.server.url("/headers")},
       {"headers", Json::array({Json::array({"X-Token", "t 1"}), Json::array({"Authorization", "Bearer abc"}),
                                Json::array({"X-Empty", ""})})}});
  ASSERT_TRUE(sent) << sent.error();
  // The server echoes received headers with lower-case names; IsSupersetOf allows headers the
  // client adds, and "X-Empty" shows an empty value is still sent.
  auto got = Json::parse(sent->body).get<std::vector<std::pair<std::string, std::string>>>();
  EXPECT_THAT(got, ::testing::IsSupersetOf(
                       {Pair("x-token", "t 1"), Pair("authorization", "Bearer abc"), Pair("x-empty", "")}));
}

// For 204, 205 and 304 the head comes with an empty body in a single piece: in the step-by-step
// path the first read already carries flag 1, and at once the packed answer does.
TEST(HttpPlugin, NoBodyForNoBodyStatuses) {
  HttpApp h;
  for (int status : {204, 205, 304}) {
    for (auto way : HttpApp::kWays) {
      SCOPED_TRACE(status);
      auto reply = h.fetch({{"url", h.server.url("/status/" + std::to_string(status))}}, way);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->head["status"], status);
      EXPECT_EQ(header(reply->head, "X-Status"), "yes");
      EXPECT_EQ(reply->body, "");
      EXPECT_EQ(reply->chunks, 1);
    }
  }
}

// A request cancelled before sending fails on send and never reaches the server; one cancelled
// mid-body fails on its next read.
TEST(HttpPlugin, CancelsBeforeSendAndDuringTheBody) {
  HttpApp h;
  auto before = h.prepare({{"url", h.server.url("/echo")}});
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(h.call("fetch_cancel", {{"rid", *before}}));
  auto sent = h.call("fetch_send", {{"rid", *before}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Request cancelled");

  auto during = h.prepare({{"url", h.server.url("/slow")}});
  ASSERT_TRUE(during);
  ASSERT_TRUE(h.call("fetch_send", {{"rid", *during}}));
  auto first = h.call("fetch_read_body", {{"rid", *during}});
  ASSERT_TRUE(first) << first.error();
  // The slow endpoint's first piece starts with 'f', showing a real chunk arrived before the
  // cancel.
  EXPECT_EQ(first->get_binary().front(), 'f');
  ASSERT_TRUE(h.call("fetch_cancel", {{"rid", *during}}));
  auto next = h.call("fetch_read_body", {{"rid", *during}});
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "Request cancelled");

  EXPECT_THAT(h.server_log(), ElementsAre("GET /slow"));  // the cancelled-before-send request never left
}

// A reply small enough to fit one answer is forgotten at once, so a later read by its rid is an
// unknown request.
TEST(HttpPlugin, AnswersASmallReplyAtOnceAndKeepsNothingBehind) {
  HttpApp h;
  auto reply = h.fetch({{"method", "POST"}, {"url", h.server.url("/echo")}, {"data", "aGk="}},
                       HttpApp::Way::at_once);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->head["status"], 200);
  EXPECT_EQ(header(reply->head, "X-Method"), "POST");
  EXPECT_EQ(reply->body, "hi");
  EXPECT_EQ(reply->chunks, 1);  // the whole reply in one command
  auto after = h.call("fetch_read_body", {{"rid", reply->head["rid"]}});
  ASSERT_FALSE(after);
  EXPECT_THAT(after.error(), HasSubstr("unknown request"));

  // The at-once path applies the same scope check as prepare.
  auto refused = h.call("fetch", {{"clientConfig", {{"url", "https://elsewhere.example/"}}}, {"send", true}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("URL not allowed"));
}

// A tag lets the page cancel an at-once request that has no rid to name yet.
TEST(HttpPlugin, CancelsARequestSentAtOnceByItsTag) {
  HttpApp h;
  // Cancelled before its fetch ran (the two commands race on the workers): it never leaves.
  ASSERT_TRUE(h.call("fetch_cancel", {{"cancelTag", "early"}}));
  auto early = h.call("fetch", {{"clientConfig", {{"url", h.server.url("/echo")}}}, {"send", true},
                                {"cancelTag", "early"}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "Request cancelled");

  // Cancelled while it waits for the server's head: answered at once, not when the server is done.
  std::promise<Result<Json>> answered;
  // Sent asynchronously so the test can cancel while the server is still holding back its head for
  // 20 seconds.
  h.app->invoke({"plugin:http|fetch", "main",
                 {{"clientConfig", {{"url", h.server.url("/late?ms=20000")}}}, {"send", true}, {"cancelTag", "t"}}},
                [&](Result<Json> r) { answered.set_value(std::move(r)); });
  auto waiting = answered.get_future();
  // Still pending after 300 ms shows the answer really waits on the server before the cancel.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(h.call("fetch_cancel", {{"cancelTag", "t"}}));
  // Five seconds against the server's 20-second delay proves the cancel, not the server, ended the
  // wait.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto late = waiting.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Request cancelled");

  // A 65-character tag is over the accepted length and is refused with an error naming cancelTag.
  auto long_tag = h.call("fetch_cancel", {{"cancelTag", std::string(65, 'x')}});
  ASSERT_FALSE(long_tag);
  EXPECT_THAT(long_tag.error(), HasSubstr("cancelTag"));
  // Only the late request reached the server; the log records paths without their query.
  EXPECT_THAT(h.server_log(), ElementsAre("GET /late"));
}

// The same server reached by the name "localhost" is outside the scope, which holds only the
// server's own origin, and a redirect there is refused before it is followed.
TEST(HttpPlugin, RefusesOutOfScopeUrlsAndRedirectsBeforeSending) {
  HttpApp h;
  std::string outside = "http://localhost:" + std::to_string(h.server.port()) + "/echo";
  auto direct = h.prepare({{"url", outside}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "URL not allowed on the configured scope: " + outside);

  auto redirected = h.fetch({{"url", h.server.url("/redirect?to=" + outside)}});
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), "URL not allowed on the configured scope: " + outside);

  // The only request logged is the redirect itself: the out-of-scope target was never contacted.
  EXPECT_THAT(h.server_log(), ElementsAre("GET /redirect"));
}

// 303 turns a POST into a GET without body; 307 keeps method and body; maxRedirections 0 hands
// back the 302 itself; a limit of 1 fails on a two-hop chain.
TEST(HttpPlugin, FollowsRedirectsInScopeLikeABrowser) {
  HttpApp h;
  auto followed =
      h.fetch({{"method", "POST"}, {"url", h.server.url("/redirect?code=303&to=/echo")}, {"data", "aGk="}});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->head["url"], h.server.url("/echo"));
  EXPECT_EQ(header(followed->head, "X-Method"), "GET");  // 303 continues without the body

  auto kept =
      h.fetch({{"method", "PUT"}, {"url", h.server.url("/redirect?code=307&to=/echo")}, {"data", "aGk="}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(header(kept->head, "X-Method"), "PUT");
  EXPECT_EQ(kept->body, "hi");

  auto manual = h.fetch({{"url", h.server.url("/redirect?to=/echo")}, {"maxRedirections", 0}});
  ASSERT_TRUE(manual) << manual.error();
  EXPECT_EQ(manual->head["status"], 302);
  EXPECT_EQ(header(manual->head, "Location"), "/echo");

  auto looped =
      h.fetch({{"url", h.server.url("/redirect?to=/redirect%3Fto%3D/echo")}, {"maxRedirections", 1}});
  ASSERT_FALSE(looped);
  EXPECT_THAT(looped.error(), HasSubstr("too many redirects"));
}

// Each config is refused at prepare with an error naming the bad field; url "x" is out of scope
// too, so these show the field checks report first.
TEST(HttpPlugin, RejectsMalformedRequestsBeforeAnyWork) {
  HttpApp h;
  struct Case {
    Json config;
    const char* error;
  };
  for (const auto& [config, error] : std::vector<Case>{
           {Json{{"method", "GET"}}, "clientConfig.url"},
           {Json{{"url", "x"}, {"headers", {{"only-name"}}}}, "clientConfig.headers"},
           {Json{{"url", "x"}, {"headers", Json::array({Json::array({"X-A", "1\r\nX-Injected: 2"})})}},
            "line break"},
           {Json{{"url", "x"}, {"headers", Json::array({Json::array({"X-A", std::string("1\0", 2)})})}},
            "line break or NUL"},
           {Json{{"url", "x"}, {"headers", Json::array({Json::array({"X-A: 1\r\nX-B", "2"})})}},
            "not a valid HTTP token"},
           {Json{{"url", "x"}, {"headers", Json::array({Json::array({"", "2"})})}}, "not a valid HTTP token"},
           {Json{{"url", "x"}, {"method", "GET / HTTP/1.1\r\nHost: other"}}, "clientConfig.method"},
           {Json{{"url", "x"}, {"data", {1, 300}}}, "clientConfig.data"},
           {Json{{"url", "x"}, {"maxRedirections", -1}}, "clientConfig.maxRedirections"},
           {Json{{"url", "x"}, {"method", "TRACE"}}, "not allowed"},
           {Json{{"url", "x"}, {"method", "connect"}}, "not allowed"},
       }) {
    SCOPED_TRACE(config.dump());
    auto rid = h.prepare(config);
    ASSERT_FALSE(rid);
    EXPECT_THAT(rid.error(), HasSubstr(error));
  }
  // No request with rid 999 was ever prepared.
  auto unknown = h.call("fetch_send", {{"rid", 999}});
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error(), HasSubstr("unknown request"));
}

// Header names are matched regardless of case ("transfer-encoding"); a method override is refused
// when its value names TRACE but allowed for PATCH below.
TEST(HttpPlugin, RefusesHeadersABrowserKeepsFromPages) {
  HttpApp h;
  struct Case {
    const char* name;
    const char* value;
  };
  for (auto [name, value] : std::vector<Case>{{"Host", "evil.example"},
                                              {"Content-Length", "0"},
                                              {"transfer-encoding", "chunked"},
                                              {"Connection", "close"},
                                              {"Cookie", "session=stolen"},
                                              {"Origin", "https://evil.example"},
                                              {"Referer", "https://evil.example/"},
                                              {"TE", "trailers"},
                                              {"Upgrade", "websocket"},
                                              {"Keep-Alive", "timeout=5"},
                                              {"Proxy-Authorization", "Basic eDp5"},
                                              {"Sec-Fetch-Site", "none"},
                                              {"X-HTTP-Method-Override", "GET, TRACE"}}) {
    SCOPED_TRACE(name);
    auto rid = h.prepare({{"url", h.server.url("/headers")},
                          {"headers", Json::array({Json::array({name, value})})}});
    ASSERT_FALSE(rid);
    EXPECT_THAT(rid.error(), HasSubstr(std::string("the header '") + name + "'"));
  }
  // Ordinary headers and a harmless method override still pass.
  auto fine = h.fetch({{"url", h.server.url("/headers")},
                       {"headers", Json::array({Json::array({"X-HTTP-Method-Override", "PATCH"}),
                                                Json::array({"Content-Type", "application/x-msgpack"})})}});
  ASSERT_TRUE(fine) << fine.error();
  // Checks that no logged request line mentions the refused values.
  EXPECT_THAT(h.server_log(), ::testing::Not(::testing::Contains(HasSubstr("evil"))));
}

TEST(HttpPlugin, IgnoresAProxyChosenByThePage) {
  // The would-be proxy is a second server: a request sent through it would show in its log (it logs
  // the path of an absolute request line too), and it would have seen the bearer token.
  testing::LocalServer proxy;
  // The proxy's own origin is put in scope, so a request through it would not be stopped by the
  // scope check.
  HttpApp h({proxy.origin() + "/*"});
  // Tries the three shapes a proxy setting can take: a bare string, an "all" entry and a
  // per-scheme entry with a url.
  for (const auto& setting :
       {Json(proxy.origin()), Json{{"all", proxy.origin()}}, Json{{"http", {{"url", proxy.origin()}}}}}) {
    SCOPED_TRACE(setting.dump());
    auto reply = h.fetch({{"url", h.server.url("/echo")},
                          {"headers", Json::array({Json::array({"Authorization", "Bearer secret"})})},
                          {"proxy", setting}});
    ASSERT_TRUE(reply) << reply.error();
  }
  auto log = h.fetch({{"url", proxy.url("/_log")}});
  ASSERT_TRUE(log) << log.error();
  // An empty proxy log means none of the three requests went through it.
  EXPECT_EQ(Json::parse(log->body), Json::array());
  EXPECT_THAT(h.server_log(), ::testing::Contains("POST /echo").Times(0));
  // All three requests went straight to the real server as GET, the default method.
  EXPECT_THAT(h.server_log(), ::testing::Contains("GET /echo").Times(3));
}

TEST(HttpPlugin, AServerThatGoesQuietEndsTheTransfer) {
  // With a one-second idle limit, a server that stops sending must end the transfer well within
  // the 10 seconds allowed.
  HttpApp h({}, HttpTimeouts{.connect_ms = 1000, .idle_ms = 1000});
  auto rid = h.prepare({{"url", h.server.url("/quiet")}});
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(h.call("fetch_send", {{"rid", *rid}}));
  std::string body;
  Result<Json> chunk;
  auto start = std::chrono::steady_clock::now();
  // Reads until a command fails; Result converts to false on error, leaving that error in chunk
  // for the checks below.
  while ((chunk = h.call("fetch_read_body", {{"rid", *rid}}))) {
    const auto& bytes = chunk->get_binary();
    body.append(bytes.begin(), bytes.end() - 1);
    // Every successful read must have flag 0: the quiet server never finishes, so the loop can
    // only end with an error.
    ASSERT_EQ(bytes.back(), 0) << "the quiet server never finished its body";
  }
  EXPECT_EQ(body, "first");
  EXPECT_THAT(chunk.error(), HasSubstr("error sending request"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace shell::plugins
