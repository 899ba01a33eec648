#pragma once
// Native call media: the desktop app holds a LiveKit call through the `qelt-media` helper, which
// does the network side, while the host captures and plays the audio with GStreamer.
//
// The helper is started with no secrets in its arguments or environment. stdin carries control lines
// (JSON) to it, stdout brings its events back, stderr its logs; fd 3 carries the microphone's Opus
// packets to it and fd 4 the remote participants' packets back, each framed by a 32-bit big-endian
// length. Every event line is passed to the main page unchanged as `call-media`; the host adds
// `ended` when the helper exits and `error` when a pipeline fails.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace call_media {

inline constexpr const char* kEvent = "call-media";
// Playback frames carry at most this many bytes after their length.
inline constexpr size_t kMaxFrame = 65535;

// Where the helper and the audio elements come from.
struct Settings {
  std::string sidecar;                   // the helper's path; empty when none was found
  std::string audio_source = "pulsesrc";  // a GStreamer description, e.g. "audiotestsrc is-live=true"
  std::string audio_sink = "pulsesink";
  std::string input_device;   // default microphone (the sound server's device name); empty: its default
  std::string output_device;  // default speaker

  // QELT_MEDIA_SIDECAR (development builds only: the helper receives the call's token), else
  // `qelt-media` beside the running executable, else /usr/lib/qelt-desktop/qelt-media. The audio
  // elements from QELT_CALL_AUDIO_SRC / QELT_CALL_AUDIO_SINK, the default devices from
  // QELT_AUDIO_SRC_DEVICE / QELT_AUDIO_SINK_DEVICE.
  static Settings from_environment(bool development);
};

// A call's signalling address: ws:// or wss://; a release build takes plain ws:// only to a
// loopback host.
shell::Status check_server_url(std::string_view url, bool development);

// One playback frame (without its length): u8 n, n bytes of identity, then one Opus packet.
struct PlaybackPacket {
  std::string identity;
  std::string_view opus;
};
shell::Result<PlaybackPacket> parse_playback_frame(std::string_view frame);

class Call;

// For tests: what the speaker side of a call looks like.
struct PlaybackView {
  std::vector<std::string> path;              // element kinds from the mixer to the speaker
  std::map<std::string, uint64_t> mixed;      // buffers each participant's branch gave the mixer
  std::string echo_probe;                     // the echo probe on that path; empty when none
  std::string cancels_echo_of;                // the probe the microphone's echo canceller reads; empty when off
};

// Holds the one running call and ends it with the app: at exit and when the main window goes away.
class CallMediaPlugin final : public shell::Plugin {
 public:
  CallMediaPlugin();
  ~CallMediaPlugin() override;
  std::string name() const override { return "call-media"; }
  void on_window_event(shell::App& app, const std::string& label, shell::WindowEventKind kind) override;
  void on_exit(shell::App& app) override;

  shell::Result<shell::Json> status();
  shell::Result<shell::Json> join(shell::App& app, const shell::Invocation& call);
  // Ends the running call, if any (waits up to 2 s for the helper, then kills it). Any thread but the
  // call's own.
  void leave();
  shell::Result<shell::Json> set_muted(bool muted);
  shell::Result<shell::Json> set_volume(const std::string& identity, double volume);
  shell::Result<shell::Json> devices();
  shell::Result<shell::Json> select_device(const std::string& kind, const std::string& id);

  // For tests: the identities that are playing, and whether the microphone runs.
  std::vector<std::string> playback_identities();
  PlaybackView playback_view();
  bool capturing();

  // The call `ended` on its own (the helper exited): forget it once it is still the current one.
  void release(const std::shared_ptr<Call>& call);

 private:
  std::shared_ptr<Call> current();
  void leave_locked();

  std::mutex command_mutex_;  // one join or leave at a time
  std::mutex mutex_;
  std::shared_ptr<Call> call_;
  std::string input_device_, output_device_;  // chosen while no call ran
};

// Ends the running call, if any. Any thread.
void stop(shell::App& app);

// The host commands call_media_status, call_media_join, call_media_leave, call_media_set_muted,
// call_media_set_volume, call_media_devices and call_media_select_device.
shell::CommandTable command_table();

}  // namespace call_media
