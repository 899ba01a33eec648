/*
 * Tests for call media. The server URL check and the playback frame parser are tested on their
 * own, then the whole host is built by lib::build on the mock backend with a fake media helper.
 * CallMediaHost points the host at the fake helper, a GStreamer test tone and a fakesink through
 * environment variables. It drives the helper through a named pipe and reads back what the helper
 * logged to its folder and the call-media events dispatched to the page. CallMediaOnASoundServer
 * adds a private PulseAudio server, so real devices and device switching are exercised. Most
 * checks poll with eventually, because the helper and the pipelines run on their own threads.
 */
#include "call_media.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gst/gst.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/generate_context.hpp"
#include "context/settings.hpp"
#include "lib.hpp"
#include "test_support.hpp"

namespace {

using ::testing::HasSubstr;
using shell::Json;
using namespace std::chrono_literals;

TEST(CallServerUrl, TakesPlainWsOnlyWhereItMayTravel) {
  struct Case {
    const char* url;
    bool development, release;
  };
  for (auto c : std::vector<Case>{
           {"wss://rtc.qelt.gg", true, true},
           {"wss://rtc.qelt.gg:7443/rtc", true, true},
           {"ws://127.0.0.1:7880", true, true},
           {"ws://localhost:7880", true, true},
           {"ws://[::1]:7880", true, true},
           {"WS://127.0.0.2:7880", true, true},
           {"ws://rtc.qelt.gg", true, false},
           {"ws://127.0.0.1.evil.example", true, false},
           {"https://rtc.qelt.gg", false, false},
           {"http://127.0.0.1:7880", false, false},
           {"wss://", false, false},
           {"rtc.qelt.gg", false, false},
           {"", false, false},
       }) {
    SCOPED_TRACE(c.url);
    // Only the verdict is compared here; the error text is not checked.
    EXPECT_EQ(call_media::check_server_url(c.url, true).has_value(), c.development);
    EXPECT_EQ(call_media::check_server_url(c.url, false).has_value(), c.release);
  }
}

TEST(PlaybackFrame, SplitsTheParticipantFromTheirPacket) {
  struct Case {
    std::string frame;
    std::string identity, opus;  // empty identity: refused
  };
  // The first two cases must split into the identity and packet given. The rest, including the
  // empty frame, must be refused.
  for (const auto& c : std::vector<Case>{
           {std::string("\x03" "bob\xf8\xff\xfe"), "bob", "\xf8\xff\xfe"},
           {std::string("\x01" "a\x01"), "a", "\x01"},
           {"", "", ""},
           {std::string("\x00\xf8", 2), "", ""},
           {std::string("\x05" "bob"), "", ""},
           {std::string("\x03" "bob"), "", ""},
       }) {
    SCOPED_TRACE(c.frame);
    auto packet = call_media::parse_playback_frame(c.frame);
    if (c.identity.empty()) {
      EXPECT_FALSE(packet);
      continue;
    }
    ASSERT_TRUE(packet) << packet.error();
    EXPECT_EQ(packet->identity, c.identity);
    EXPECT_EQ(packet->opus, c.opus);
  }
}

// True only when both GStreamer factories are registered. Each factory found is released again.
// The playback test checks the echo probe only when this returns true.
bool call_media_has_echo_canceller() {
  for (const char* name : {"webrtcdsp", "webrtcechoprobe"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

// A fresh folder under /tmp for each fixture; TearDown removes it.
std::filesystem::path temp_dir() {
  char pattern[] = "/tmp/qelt-call-XXXXXX";
  return mkdtemp(pattern);
}

// Polls every 20 ms until the deadline, then checks once more, so a condition that turns true at
// the last moment still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 5s) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The whole host on the mock backend, with the fake helper, a test tone for a microphone and a
// speaker that plays nothing.
class CallMediaHost : public ::testing::Test {
 protected:
  // `dir` is initialised before `helper_dir` because of their declaration order, and helper_dir is
  // built from it.
  std::filesystem::path dir = temp_dir();
  std::filesystem::path helper_dir = dir / "helper";
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;

  void SetUp() override {
    // A release build ignores QELT_MEDIA_SIDECAR, so every host test is skipped there.
    if (!context::kDevelopmentBuild) GTEST_SKIP() << "a release build does not take the helper from the environment";
    std::filesystem::create_directories(helper_dir);
    // tell() writes to this pipe, so the pipe must exist before the host can start the helper.
    ASSERT_EQ(::mkfifo((helper_dir / "in").c_str(), 0600), 0);
    setenv("QELT_MEDIA_SIDECAR", QELT_FAKE_MEDIA, 1);
    setenv("QELT_CALL_AUDIO_SRC", "audiotestsrc is-live=true", 1);
    setenv("QELT_CALL_AUDIO_SINK", "fakesink", 1);
    setenv("FAKE_MEDIA_DIR", helper_dir.c_str(), 1);
    // Cleared so that a stubborn setting from an earlier test in the same process does not carry
    // over.
    unsetenv("FAKE_MEDIA_STUBBORN");
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    lib::Options options;
    options.data_dir = dir / "data";
    // Built with default settings, no embedded assets and a 32x32 icon whose bytes are all 0xff.
    app = lib::build(options, std::move(backend), [] {
      return context::generate_context(context::Settings{}, nullptr, {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)});
    });
    runner = std::make_unique<shell::MockRunner>(*app);
    // Waits for the mock runner to report the app started; ready_error explains a failed start.
    ASSERT_TRUE(runner->ready()) << runner->ready_error();
    // The page listens for the call-media event under handler 1, so dispatched events show up in
    // the mock page's scripts that events() reads.
    ASSERT_TRUE(app->invoke_sync({"plugin:event|listen", "main", {{"event", call_media::kEvent}, {"handler", 1}}}));
  }

  void TearDown() override {
    // The runner goes before the app it refers to, and both go before the environment is cleared
    // and the folder removed.
    runner.reset();
    app.reset();
    for (const char* name : {"QELT_MEDIA_SIDECAR", "QELT_CALL_AUDIO_SRC", "QELT_CALL_AUDIO_SINK", "FAKE_MEDIA_DIR",
                             "FAKE_MEDIA_STUBBORN"})
      unsetenv(name);
    std::filesystem::remove_all(dir);
  }

  shell::Result<Json> invoke(std::string command, Json args = Json::object()) {
    return app->invoke_sync({std::move(command), "main", std::move(args)});
  }

  void join(const Json& extra = Json::object()) {
    // `extra` overrides or adds fields through Json::update.
    Json args{{"url", "ws://127.0.0.1:7880"}, {"token", "tok-secret-123"}};
    args.update(extra);
    auto joined = invoke("call_media_join", args);
    ASSERT_TRUE(joined) << joined.error();
  }

  // Sends the fake helper one of its test commands.
  void tell(const std::string& command) {
    // Each command is one line. Opening a FIFO for writing blocks until a reader has it open.
    std::ofstream((helper_dir / "in").string()) << command << '\n';
  }

  // A missing file reads as an empty list, which the polling checks rely on.
  std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(helper_dir / file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }

  // The `call-media` payloads the page has received, in order.
  std::vector<Json> events() {
    // Payloads are found by this dispatch prefix in each script the mock ran on the page. The rest
    // of the script, less its closing parenthesis, is parsed as JSON.
    const std::string prefix = std::string("dispatch(\"") + call_media::kEvent + "\",";
    std::vector<Json> found;
    for (const auto& script : shell::testing::page_scripts(*mock, "main")) {
      auto at = script.find(prefix);
      if (at == std::string::npos) continue;
      auto payload = script.substr(at + prefix.size());
      payload.pop_back();  // the call's ")"
      found.push_back(Json::parse(payload));
    }
    return found;
  }
  std::vector<Json> events_named(const std::string& name) {
    std::vector<Json> found;
    for (auto& event : events())
      if (event["event"] == name) found.push_back(event);
    return found;
  }
  bool ended() { return !events_named("ended").empty(); }

  call_media::CallMediaPlugin& plugin() { return *app->plugin<call_media::CallMediaPlugin>(); }
  // The identities currently playing, as a set, so comparisons ignore order.
  std::set<std::string> playing() {
    auto identities = plugin().playback_identities();
    return {identities.begin(), identities.end()};
  }
};

TEST_F(CallMediaHost, GivesTheHelperItsOrdersOnItsInputAndTheTokenNowhereElse) {
  join();
  // The first control line must be the join, carrying URL and token exactly as given.
  ASSERT_TRUE(eventually([&] { return !lines("control.log").empty(); }));
  auto first = Json::parse(lines("control.log")[0]);
  EXPECT_EQ(first, (Json{{"op", "join"}, {"url", "ws://127.0.0.1:7880"}, {"token", "tok-secret-123"}}));

  // No token in its arguments or environment, and nothing of the host's open but its five streams.
  auto start = lines("start.txt");
  // The helper's start report shows a single argument, the token in no line, and only descriptors
  // 0 to 4.
  EXPECT_EQ(start[0], "argc 1");
  std::set<std::string> fds;
  for (const auto& line : start) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("tok-secret-123")));
    if (line.starts_with("fd ")) fds.insert(line.substr(3));
  }
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3", "4"}));

  ASSERT_TRUE(invoke("call_media_set_muted", {{"muted", true}}));
  ASSERT_TRUE(invoke("call_media_set_muted", {{"muted", false}}));
  ASSERT_TRUE(invoke("call_media_leave"));
  // Mute, unmute and leave follow the join in call order, one JSON line each.
  EXPECT_EQ(lines("control.log"),
            (std::vector<std::string>{lines("control.log")[0], R"({"op":"mute","muted":true})",
                                      R"({"op":"mute","muted":false})", R"({"op":"leave"})"}));
  ASSERT_TRUE(eventually([&] { return ended(); }));
  EXPECT_EQ(events_named("ended")[0], (Json{{"event", "ended"}, {"code", 0}, {"reason", "left"}}));
  EXPECT_FALSE(plugin().capturing());

  // Joining muted says so.
  join({{"muted", true}});
  // The four earlier lines plus the new join make five.
  ASSERT_TRUE(eventually([&] { return lines("control.log").size() == 5; }));
  EXPECT_EQ(Json::parse(lines("control.log")[4])["muted"], true);
}

TEST_F(CallMediaHost, PassesTheHelpersEventsOnUnchangedAndEndsAfterThem) {
  join();
  // The fake answers the join on its own thread; the test's lines come after that answer.
  ASSERT_TRUE(eventually([&] { return !events_named("state").empty(); }));
  const std::string joined =
      R"({"event":"participant-joined","participant":{"name":"Bob","identity":"bob","metadata":"","muted":false,"speaking":false}})";
  tell("event " + joined);
  // A line that is not JSON and one that is JSON but not an object are both dropped, which is why
  // exactly four events reach the page.
  tell("event this is not an event");
  tell(R"(event ["event","joined"])");
  tell(R"(event {"event":"speakers","identities":["bob"]})");
  // State, participant-joined and speakers must have arrived before the helper is told to exit.
  ASSERT_TRUE(eventually([&] { return events().size() >= 3; }));
  tell("exit 0");
  ASSERT_TRUE(eventually([&] { return ended(); }));
  auto all = events();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["state"], "connected");  // the fake's answer to join
  EXPECT_EQ(all[1], Json::parse(joined));
  EXPECT_EQ(all[2]["event"], "speakers");
  // A helper that exits on its own with status 0 ends the call with code 0 and this reason.
  EXPECT_EQ(all[3], (Json{{"event", "ended"}, {"code", 0}, {"reason", "the media helper stopped"}}));
  // The page receives the line as the helper wrote it, its keys in their order.
  auto scripts = shell::testing::page_scripts(*mock, "main");
  EXPECT_TRUE(std::ranges::any_of(scripts, [&](const std::string& s) { return s.find(joined) != std::string::npos; }));
}

TEST_F(CallMediaHost, SendsMicrophoneFramesOnlyWhileUnmuted) {
  auto frames = [&] { return lines("frames.log"); };
  join({{"muted", true}});
  ASSERT_TRUE(plugin().capturing());
  // Half a second with the microphone muted must produce no frames at all.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(frames().empty());

  ASSERT_TRUE(invoke("call_media_set_muted", {{"muted", false}}));
  ASSERT_TRUE(eventually([&] { return frames().size() >= 10; }));
  size_t leveled = 0;
  for (const auto& frame : frames()) {
    ASSERT_NE(frame, "bad");
    EXPECT_LT(std::stoi(frame), 1276);  // one Opus packet each
    // The test tone (0.8 of full scale) is loud: its level sits a few dB under the loudest.
    if (auto space = frame.find(' '); space != std::string::npos) {
      ++leveled;
      // Each logged frame is a size and, after a space, a level. The level must stay under 20.
      EXPECT_LT(std::stoi(frame.substr(space + 1)), 20) << frame;
    }
  }
  EXPECT_GE(leveled, frames().size() - 2);  // all but the first, sent before a level was measured

  ASSERT_TRUE(invoke("call_media_set_muted", {{"muted", true}}));
  std::this_thread::sleep_for(100ms);  // what was already in the pipe
  auto muted_at = frames().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(frames().size(), muted_at);

  ASSERT_TRUE(invoke("call_media_set_muted", {{"muted", false}}));
  EXPECT_TRUE(eventually([&] { return frames().size() >= muted_at + 10; }));

  // Another microphone replaces the running one; its frames keep coming.
  ASSERT_TRUE(invoke("call_media_select_device", {{"kind", "audioinput"}, {"id", "mic.monitor"}}));
  auto switched_at = frames().size();
  EXPECT_TRUE(eventually([&] { return frames().size() >= switched_at + 10; }));
  EXPECT_TRUE(plugin().capturing());
}

TEST_F(CallMediaHost, PlaysEachParticipantUntilTheyLeave) {
  join();
  // bob's volume is set before any of his packets arrive.
  ASSERT_TRUE(invoke("call_media_set_volume", {{"identity", "bob"}, {"volume", 0.25}}));
  tell("packet bob");
  tell("packet cara");
  ASSERT_TRUE(eventually([&] { return playing() == std::set<std::string>{"bob", "cara"}; }));
  // Both reach the one mixer, which feeds the one speaker through the echo canceller's probe.
  auto mixed = [&](const std::string& who) {
    auto view = plugin().playback_view();
    // An identity absent from the mixer view reads as 0.
    return view.mixed.contains(who) ? view.mixed[who] : 0;
  };
  EXPECT_TRUE(eventually([&] { return mixed("bob") > 0 && mixed("cara") > 0; }));
  auto view = plugin().playback_view();
  ASSERT_FALSE(view.path.empty());
  EXPECT_EQ(view.path.front(), "audiomixer");
  EXPECT_EQ(view.path.back(), "fakesink");
  // The echo-canceller path is checked only where those GStreamer plug-ins are installed.
  if (call_media_has_echo_canceller()) {
    EXPECT_THAT(view.path, ::testing::Contains("webrtcechoprobe"));
    EXPECT_FALSE(view.echo_probe.empty());
    EXPECT_EQ(view.cancels_echo_of, view.echo_probe);
  }
  ASSERT_TRUE(invoke("call_media_set_volume", {{"identity", "cara"}, {"volume", 0}}));
  tell(R"(event {"event":"participant-left","identity":"bob"})");
  EXPECT_TRUE(eventually([&] { return playing() == std::set<std::string>{"cara"}; }));
  // Only bob's branch went; cara's goes on into the same mixer.
  auto cara_before = mixed("cara");
  tell("packet cara");
  EXPECT_TRUE(eventually([&] { return mixed("cara") > cara_before; }));
  // Only cara's branch remains in the mixer, and the echo probe is still the same element.
  EXPECT_EQ(plugin().playback_view().mixed.size(), 1u);
  EXPECT_EQ(plugin().playback_view().echo_probe, view.echo_probe);
  tell("packet bob");  // back again: a new branch
  EXPECT_TRUE(eventually([&] { return playing() == std::set<std::string>{"bob", "cara"} && mixed("bob") > 0; }));
  // Another speaker: the playbacks start again on it with the next packet.
  ASSERT_TRUE(invoke("call_media_select_device", {{"kind", "audiooutput"}, {"id", "spk"}}));
  // Selecting an output drops every playback at once. A participant plays again only after their
  // next packet.
  EXPECT_TRUE(playing().empty());
  tell("packet cara");
  EXPECT_TRUE(eventually([&] { return playing() == std::set<std::string>{"cara"} && mixed("cara") > 0; }));
  EXPECT_EQ(plugin().playback_view().cancels_echo_of, view.echo_probe);
  EXPECT_TRUE(events_named("error").empty());
}

TEST_F(CallMediaHost, PlaysAtMost64ParticipantsAndReportsASpeakerThatFails) {
  join();
  // 66 participants send a packet. Only 64 branches may start, and the two over the limit are
  // dropped without an error event.
  for (int i = 0; i < 66; ++i) tell("packet p" + std::to_string(i));
  ASSERT_TRUE(eventually([&] { return playing().size() == 64; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(playing().size(), 64u);
  EXPECT_TRUE(events_named("error").empty());
  ASSERT_TRUE(invoke("call_media_leave"));

  // A speaker that cannot start: the page hears it once, from the speaker, and the call goes on.
  setenv("QELT_CALL_AUDIO_SINK", "fakesink state-error=ready-to-paused", 1);
  join();
  ASSERT_TRUE(eventually([&] { return !events_named("error").empty(); }));
  tell("packet bob");
  std::this_thread::sleep_for(200ms);
  auto errors = events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["source"], "speaker");
  EXPECT_TRUE(playing().empty());
  EXPECT_TRUE(plugin().capturing());
}

TEST_F(CallMediaHost, ReportsBrokenPlaybackFramesWithoutFallingOver) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    const char* error;
    bool still_plays;  // the framing held, so a good packet after it plays
  };
  // Each case sends raw bytes through the fake helper and expects an error event from "playback"
  // that contains the given text.
  for (const auto& c : std::vector<Case>{
           {"over the size limit", {"raw 00010000"}, "65536 bytes, more than 65535", false},
           {"participant past its end", {"raw 000000030561f8"}, "runs past its end", true},
           {"no participant", {"raw 0000000200f8"}, "without a participant", true},
           {"cut off", {"raw 000000100162", "close4"}, "ended inside a frame", false},
       }) {
    SCOPED_TRACE(c.name);
    join();
    auto errors_before = events_named("error").size();
    for (const auto& command : c.commands) tell(command);
    ASSERT_TRUE(eventually([&] { return events_named("error").size() > errors_before; }));
    EXPECT_THAT(events_named("error").back()["message"].get<std::string>(), HasSubstr(c.error));
    EXPECT_EQ(events_named("error").back()["source"], "playback");
    // A later good packet can play only where the stream's framing survived the bad one.
    if (c.still_plays) {
      tell("packet dave");
      EXPECT_TRUE(eventually([&] { return playing().contains("dave"); }));
    }
    // Each case leaves, so the next one joins a fresh call.
    ASSERT_TRUE(invoke("call_media_leave"));
  }
}

TEST_F(CallMediaHost, EndsTheCallWhenTheHelperCrashes) {
  join();
  tell("packet bob");
  ASSERT_TRUE(eventually([&] { return !playing().empty(); }));
  tell("crash");
  ASSERT_TRUE(eventually([&] { return ended(); }));
  auto end = events_named("ended")[0];
  // A helper killed by a signal is reported as 128 plus the signal number, as shells report it:
  // 134 for SIGABRT on Linux.
  EXPECT_EQ(end["code"], 128 + SIGABRT);
  EXPECT_THAT(end["reason"].get<std::string>(), HasSubstr("signal"));
  // Microphone and speakers stop with it.
  EXPECT_TRUE(eventually([&] { return !plugin().capturing() && playing().empty(); }));
  // Once the call has ended, commands that need a call fail with "No call is running".
  auto muted = invoke("call_media_set_muted", {{"muted", true}});
  ASSERT_FALSE(muted);
  EXPECT_EQ(muted.error(), "No call is running");
}

TEST_F(CallMediaHost, StopsAHelperThatWillNotLeave) {
  // With this variable set, the fake helper does not leave when asked, so the host must kill it;
  // this is reported as 128 + SIGKILL.
  setenv("FAKE_MEDIA_STUBBORN", "1", 1);
  join();
  ASSERT_TRUE(invoke("call_media_leave"));
  ASSERT_TRUE(eventually([&] { return ended(); }));
  auto end = events_named("ended")[0];
  EXPECT_EQ(end["code"], 128 + SIGKILL);
  EXPECT_THAT(end["reason"].get<std::string>(), HasSubstr("did not leave in time"));
}

TEST_F(CallMediaHost, EndsTheCallWithASecondJoinAndWithTheSession) {
  join();
  // A second join ends the first call with reason "left" and starts another one, so capture stays
  // on.
  join();
  ASSERT_TRUE(eventually([&] { return events_named("ended").size() == 1; }));
  EXPECT_EQ(events_named("ended")[0]["reason"], "left");
  EXPECT_TRUE(plugin().capturing());

  // Clearing the session ends the running call as well.
  ASSERT_TRUE(invoke("clear_session"));
  ASSERT_TRUE(eventually([&] { return events_named("ended").size() == 2; }));
  EXPECT_FALSE(plugin().capturing());
}

TEST_F(CallMediaHost, RefusesBadArgumentsBeforeStartingAnything) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Each case must fail with the given text somewhere in its error.
  for (const auto& c : std::vector<Case>{
           {"call_media_join", {{"url", "ws://127.0.0.1:7880"}}, "token"},
           {"call_media_join", {{"url", "ws://127.0.0.1:7880"}, {"token", ""}}, "expected a token"},
           {"call_media_join", {{"url", "https://rtc.qelt.gg"}, {"token", "t"}}, "ws:// or wss://"},
           {"call_media_join", {{"url", "wss://rtc.qelt.gg"}, {"token", "t"}, {"muted", "yes"}}, "muted"},
           {"call_media_join", {{"url", "wss://rtc.qelt.gg"}, {"token", "t"}, {"inputDevice", "a\nb"}}, "inputDevice"},
           {"call_media_set_volume", {{"identity", "bob"}, {"volume", 1.5}}, "from 0 to 1"},
           {"call_media_set_volume", {{"identity", ""}, {"volume", 0.5}}, "identity"},
           {"call_media_select_device", {{"kind", "videoinput"}, {"id", "cam"}}, "audioinput"},
           {"call_media_select_device", {{"kind", "audioinput"}, {"id", ""}}, "device name"},
           {"call_media_set_muted", {{"muted", true}}, "No call is running"},
           {"call_media_set_volume", {{"identity", "bob"}, {"volume", 0.5}}, "No call is running"},
       }) {
    SCOPED_TRACE(c.args.dump());
    auto answer = invoke(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr(c.error));
  }
  // No refusal got as far as starting the helper, which would have written start.txt.
  EXPECT_FALSE(std::filesystem::exists(helper_dir / "start.txt"));
}

TEST_F(CallMediaHost, SaysWhetherCallsCanRunAndWhatIsMissing) {
  auto status = [&] { return *invoke("call_media_status"); };
  // With the fake helper and the test elements, calls are available and the reason is empty.
  EXPECT_EQ(status(), (Json{{"available", true}, {"reason", ""}}));
  setenv("QELT_CALL_AUDIO_SINK", "nosuchaudiosink", 1);
  // An unknown sink element is named in the reason.
  EXPECT_THAT(status()["reason"].get<std::string>(), HasSubstr("nosuchaudiosink"));
  setenv("QELT_MEDIA_SIDECAR", (dir / "missing").c_str(), 1);
  // An installed helper would still answer once the override points nowhere, so the rest cannot be
  // checked on such a machine.
  if (std::filesystem::exists("/usr/lib/qelt-desktop/qelt-media")) GTEST_SKIP() << "an installed helper answers";
  EXPECT_EQ(status()["available"], false);
  EXPECT_THAT(status()["reason"].get<std::string>(), HasSubstr("qelt-media"));
  // Join is refused with the same missing-helper reason.
  auto refused = invoke("call_media_join", {{"url", "ws://127.0.0.1:7880"}, {"token", "t"}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("qelt-media"));
}

// A private sound server with a tone for a microphone and a speaker that records nothing, as a
// desktop has: the real elements, devices and device switching.
class CallMediaOnASoundServer : public CallMediaHost {
 protected:
  // Process id of the spawned sound server; it stays -1 until the spawn.
  pid_t server = -1;

  void SetUp() override {
    // Skipped where PulseAudio is not installed.
    if (::access("/usr/bin/pulseaudio", X_OK) != 0) GTEST_SKIP() << "pulseaudio is not installed";
    CallMediaHost::SetUp();
    // A skip or fatal failure in the base set-up ends this set-up too.
    if (IsSkipped() || HasFatalFailure()) return;
    // The real PulseAudio elements are wanted here, so the test-tone and fakesink overrides are
    // removed.
    unsetenv("QELT_CALL_AUDIO_SRC");
    unsetenv("QELT_CALL_AUDIO_SINK");
    auto runtime = dir / "pulse";
    std::filesystem::create_directories(runtime);
    const std::string socket = (runtime / "native").string();
    // A throw-away server: no default script, no idle exit, an anonymous socket in the test
    // folder, a null sink "spk" and a 440 Hz sine source "tone".
    std::vector<std::string> args{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                  "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                                  "-L", "module-null-sink sink_name=spk",
                                  "-L", "module-sine-source source_name=tone frequency=440"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A minimal environment keeps the server's home, runtime and state inside the test folder.
    std::vector<std::string> env_text{"HOME=" + runtime.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                      "PULSE_RUNTIME_PATH=" + runtime.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    env.reserve(env_text.size() + 1);
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), env.data()), 0);
    // The socket's appearance is taken to mean the server is ready; the wait is up to 15 s.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }, 15s));
    // Points PulseAudio clients in this process at the private server.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }

  void TearDown() override {
    CallMediaHost::TearDown();
    unsetenv("PULSE_SERVER");
    // The server is stopped only after the host is gone, and waitpid reaps it.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
  }
};

TEST_F(CallMediaOnASoundServer, ListsItsDevicesAndCapturesAndPlaysOnTheChosenOnes) {
  std::set<std::string> inputs, outputs;
  // Device listing is polled until the server's devices show up.
  ASSERT_TRUE(eventually([&] {
    auto devices = invoke("call_media_devices");
    if (!devices) return false;
    inputs.clear();
    outputs.clear();
    for (const auto& d : (*devices)["inputs"]) inputs.insert(d["id"].get<std::string>());
    for (const auto& d : (*devices)["outputs"]) outputs.insert(d["id"].get<std::string>());
    return inputs.contains("tone") && outputs.contains("spk");
  }));
  // The null sink's monitor is listed as an input too.
  EXPECT_TRUE(inputs.contains("spk.monitor"));

  join({{"inputDevice", "tone"}, {"outputDevice", "spk"}});
  // pulsesrc reads this server's sine source in 200 ms pieces about every 2 s, not continuously.
  EXPECT_TRUE(eventually([&] { return lines("frames.log").size() >= 10; }, 15s));
  tell("packet bob");
  EXPECT_TRUE(eventually([&] { return playing().contains("bob"); }));

  // A microphone that is not there: the page hears why, and the call goes on without one.
  ASSERT_TRUE(invoke("call_media_select_device", {{"kind", "audioinput"}, {"id", "nosuchmic"}}));
  ASSERT_TRUE(eventually([&] { return !events_named("error").empty(); }));
  EXPECT_EQ(events_named("error")[0]["source"], "microphone");
  EXPECT_THAT(events_named("error")[0]["message"].get<std::string>(), HasSubstr("No microphone"));
  EXPECT_TRUE(eventually([&] { return !plugin().capturing(); }));
  // Selecting an existing device afterwards restores capture at once.
  ASSERT_TRUE(invoke("call_media_select_device", {{"kind", "audioinput"}, {"id", "spk.monitor"}}));
  EXPECT_TRUE(plugin().capturing());
  EXPECT_FALSE(ended());
}

}  // namespace
