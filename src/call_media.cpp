/*
 * Runs the audio side of a call: a separate helper program talks to the call server, while
 * GStreamer pipelines here capture the microphone as Opus and play the participants' Opus packets
 * that the helper sends back. CallMediaPlugin holds at most one Call, serializes join and leave,
 * and forwards mute, volume and device choices to it; command_table maps the page's command names
 * onto those methods. A Call starts the helper with five pipes and sends it a JSON join line. It
 * then starts the speaker before the microphone, so the echo probe exists, and runs threads that
 * read the helper's events, playback frames and log lines and wait for it to exit. stop tears this
 * down in a fixed order, and errors reported on streaming threads are handed to worker tasks
 * through weak pointers.
 */
#include "call_media.hpp"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <glib.h>
#include <spdlog/spdlog.h>

#include "context/settings.hpp"

// The host's environment, passed unchanged to the helper by posix_spawn.
extern char** environ;

namespace call_media {
namespace {

using shell::Json;
using shell::OrderedJson;

// How long stop waits for the helper to exit on its own after the leave line and the closed stdin,
// before it sends SIGKILL.
constexpr auto kLeaveGrace = std::chrono::seconds(2);
// A helper's event line longer than this is not an event: it is dropped rather than buffered.
constexpr size_t kMaxEventLine = 1 << 20;
// Remote participants with audio of their own; more would be a helper gone wrong.
constexpr size_t kMaxPlaybacks = 64;
// How long the mixer waits for a participant's packet before it mixes without it: covers decoding.
constexpr std::chrono::nanoseconds kMixerLatency = std::chrono::milliseconds(60);
// Caps set on every participant's appsrc: bare mono Opus packets at 48 kHz, the form in which the
// helper delivers them.
constexpr const char* kPlaybackCaps = "audio/x-opus,rate=48000,channels=1,channel-mapping-family=0";

// An unset variable and a variable set to the empty string both give the fallback, so
// QELT_CALL_AUDIO_SRC= keeps the default source.
std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

// True only for a regular file this process may execute; a missing path, a directory or a
// filesystem error gives false without throwing.
bool executable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// GStreamer is initialized once per process; a failure is remembered, so every later call reports
// the same message without trying again.
shell::Status ensure_gstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error ? error->message : "unknown error";
      if (error) g_error_free(error);
    }
  });
  if (!failure.empty()) return shell::fail("GStreamer could not start: " + failure);
  return {};
}

// Looks the name up in the registry and drops the factory reference at once; only the answer is
// kept.
bool has_element(const std::string& name) {
  GstElementFactory* factory = gst_element_factory_find(name.c_str());
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

// The element a description starts with: "audiotestsrc is-live=true" → "audiotestsrc".
std::string first_element(const std::string& description) {
  auto start = description.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  // The name ends at the first space or "!", so "pulsesrc!audioconvert" also gives "pulsesrc"; a
  // description of only spaces gives the empty string.
  auto end = description.find_first_of(" !", start);
  return description.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The sound server's elements, or the automatic ones where the pulse plug-in is missing.
std::string source_description(const Settings& settings) {
  // Only the bare description "pulsesrc" is replaced; anything longer is used as written.
  if (settings.audio_source == "pulsesrc" && !has_element("pulsesrc")) return "autoaudiosrc";
  return settings.audio_source;
}
std::string sink_description(const Settings& settings) {
  if (settings.audio_sink == "pulsesink" && !has_element("pulsesink")) return "autoaudiosink";
  return settings.audio_sink;
}

// Checks the object's class, so it works for elements and devices alike.
bool has_property(gpointer object, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

// The first element of `bin` that `iterate` yields (its sources or its sinks), with a reference.
GstElement* first_of(GstIterator* it) {
  // Takes only the iterator's first item; an empty, resyncing or failing iterator gives null. The
  // iterator is freed in every case, and the caller owns the returned reference.
  GstElement* found = nullptr;
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    found = GST_ELEMENT(g_value_dup_object(&item));
    g_value_unset(&item);
  }
  gst_iterator_free(it);
  return found;
}

// Device names come from the page: they are set as a property, never spliced into a description.
void set_device(GstElement* element, const std::string& device) {
  // Takes over the element's reference and always drops it. An empty device, or an element without
  // a "device" property such as an automatic source, keeps its default.
  if (!element) return;
  if (!device.empty() && has_property(element, "device")) g_object_set(element, "device", device.c_str(), nullptr);
  gst_object_unref(element);
}

// Accepts 1 to `max` bytes with no control character below 0x20 and no DEL; bytes above 0x7f pass,
// so UTF-8 names are kept. For example, "Mic\tA" is refused.
bool valid_name(std::string_view text, size_t max) {
  return !text.empty() && text.size() <= max &&
         std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// One compact line (indent -1) in which newlines inside strings are escaped and invalid UTF-8 is
// replaced instead of throwing, so the newline send appends is the only one in the line.
std::string dump(const OrderedJson& line) { return line.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A GStreamer pipeline with its first error reported once, from whichever thread hit it.
struct Pipeline {
  // Owned by this Pipeline and released in its destructor.
  GstElement* element = nullptr;
  // Set by the first pipeline-wide error; exchange lets exactly one thread report it.
  // restart_playback clears it to let the speaker report again.
  std::atomic<bool> failed{false};
  // Called on a streaming thread, so it must not wait for the pipeline to stop.
  std::function<void(const std::string&)> on_error;
  std::function<void(const GstStructure&)> on_element;  // an element's message, e.g. a level
  // An error of one part (e.g. one participant's branch): true when that part handled it, so the
  // rest of the pipeline runs on.
  std::function<bool(GstObject*, const std::string&)> on_part_error;

  // Logs the message with GStreamer's debug detail and frees both, returning only the message for
  // the page.
  static std::string error_text(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "unknown error";
    spdlog::warn("call media pipeline failed: {} ({})", text, debug ? debug : "");
    if (error) g_error_free(error);
    g_free(debug);
    return text;
  }

  // Runs synchronously on whichever thread posted the message, often a streaming thread. A part's
  // handler gets first say on each error; only an unclaimed error marks the whole pipeline failed.
  static GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      std::string text = error_text(message);
      if (self->on_part_error && self->on_part_error(GST_MESSAGE_SRC(message), text)) {
        // One part failed; the rest runs on.
      } else if (!self->failed.exchange(true) && self->on_error) {
        self->on_error(text);
      }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && self->on_element) {
      // The structure is valid only during this call: handlers copy what they need.
      if (const GstStructure* structure = gst_message_get_structure(message)) self->on_element(*structure);
    }
    // Nobody pops this bus: keep nothing on it.
    return GST_BUS_DROP;
  }

  // An error from gst_parse_launch counts as failure even when it also returned an element, which
  // is then dropped.
  static shell::Result<std::unique_ptr<Pipeline>> parse(const std::string& description,
                                                         std::function<void(const std::string&)> on_error) {
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(description.c_str(), &error);
    if (error) {
      std::string text = error->message;
      g_error_free(error);
      if (element) gst_object_unref(element);
      return shell::fail(text);
    }
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->element = element;
    pipeline->on_error = std::move(on_error);
    GstBus* bus = gst_element_get_bus(element);
    // The handler receives the heap Pipeline's address, which stays the same when the unique_ptr
    // moves; the destructor removes the handler before that memory goes.
    gst_bus_set_sync_handler(bus, &Pipeline::on_message, pipeline.get(), nullptr);
    gst_object_unref(bus);
    return pipeline;
  }

  // A new reference, or null when no element has that name; the caller unrefs it.
  GstElement* by_name(const char* name) const { return gst_bin_get_by_name(GST_BIN(element), name); }

  // Going to NULL first stops the streaming threads. Only then is the sync handler cleared, so no
  // message can reach a Pipeline that is gone.
  ~Pipeline() {
    if (!element) return;
    gst_element_set_state(element, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(element);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(element);
  }
};

// One participant's audio: a bin of appsrc ! opusdec ! ... ! volume into a pad of the mixer.
struct Branch {
  GstElement* bin = nullptr;     // owned by the playback pipeline
  GstElement* source = nullptr;  // appsrc, owned by the bin
  GstElement* gain = nullptr;    // volume, owned by the bin
  GstPad* mixer_pad = nullptr;   // requested from the mixer; ours
  // Counts buffers reaching the mixer pad. It is shared so that the pad probe's own copy keeps the
  // counter alive until GStreamer drops the probe.
  std::shared_ptr<std::atomic<uint64_t>> mixed = std::make_shared<std::atomic<uint64_t>>(0);
};

// Setting -1 makes a second close of the same variable do nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves `fd` above the numbers the helper's own descriptors take (0 to 4), close-on-exec.
int above_helper_fds(int fd) {
  // In the child, dup2 onto 0 to 4 would overwrite a pipe end that still had one of those numbers
  // (for example, when stdin was closed and pipe2 returned 0). Moving every low end to 10 or above
  // avoids that.
  if (fd > 4) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

}  // namespace

// ------------------------------------------------------------------------------------------ settings

Settings Settings::from_environment(bool development) {
  // Each setting comes from its variable or keeps the Settings default. An empty device means the
  // element's own default device.
  Settings settings;
  settings.audio_source = env_or("QELT_CALL_AUDIO_SRC", settings.audio_source);
  settings.audio_sink = env_or("QELT_CALL_AUDIO_SINK", settings.audio_sink);
  settings.input_device = env_or("QELT_AUDIO_SRC_DEVICE", "");
  settings.output_device = env_or("QELT_AUDIO_SINK_DEVICE", "");
  // Candidates are tried in order, and the first executable one wins; QELT_MEDIA_SIDECAR counts
  // only in development builds.
  std::vector<std::filesystem::path> candidates;
  if (development) {
    if (const char* chosen = std::getenv("QELT_MEDIA_SIDECAR"); chosen && *chosen) candidates.emplace_back(chosen);
  }
  std::error_code ec;
  // /proc/self/exe names the running binary, so a helper installed beside it is found wherever the
  // program lives.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(self.parent_path() / "qelt-media");
    // Where the build puts it, beside build/qelt-desktop.
    if (development) candidates.push_back(self.parent_path() / "tools" / "qelt-media" / "qelt-media");
  }
  // The system location comes last. If no candidate is executable, sidecar is left as it was.
  candidates.emplace_back("/usr/lib/qelt-desktop/qelt-media");
  for (const auto& path : candidates) {
    if (executable(path)) {
      settings.sidecar = path.string();
      break;
    }
  }
  return settings;
}

shell::Status check_server_url(std::string_view url, bool development) {
  // GLib does the parsing; any text it cannot read as a URI is refused before the scheme is looked
  // at.
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return shell::fail("the call server address is not a URL");
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty()) return shell::fail("the call server address has no host");
  if (scheme == "wss") return {};
  const bool loopback = host == "localhost" || host == "::1" || host == "[::1]" ||
                        (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos);
  // Unencrypted ws is allowed in development builds and to the local machine; every other scheme,
  // such as http, falls through to the last message.
  if (scheme == "ws" && (development || loopback)) return {};
  if (scheme == "ws") return shell::fail("calls travel over wss:// only, not to " + host);
  return shell::fail("the call server address must start with ws:// or wss://");
}

shell::Result<PlaybackPacket> parse_playback_frame(std::string_view frame) {
  // Frame layout: one byte n, then an n-byte participant identity, then at least one byte of Opus.
  // For example, 03 'b' 'o' 'b' followed by the packet gives identity "bob". Because of the
  // one-byte length, an identity is at most 255 bytes.
  if (frame.empty()) return shell::fail("an empty playback frame");
  size_t n = static_cast<unsigned char>(frame[0]);
  if (n == 0) return shell::fail("a playback frame without a participant");
  if (1 + n > frame.size()) return shell::fail("a playback frame whose participant runs past its end");
  if (1 + n == frame.size()) return shell::fail("a playback frame without audio");
  return PlaybackPacket{std::string(frame.substr(1, n)), frame.substr(1 + n)};
}

// ------------------------------------------------------------------------------------------ the call

class Call : public std::enable_shared_from_this<Call> {
 public:
  // Only stores its inputs; nothing runs until start.
  Call(shell::App& app, CallMediaPlugin& owner, Settings settings, bool muted)
      : app_(app), owner_(owner), settings_(std::move(settings)), muted_(muted) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    // Set before stop so that teardown during the app's shutdown emits no events and schedules no
    // tasks.
    detached_ = true;
    stop();
  }

  // Starts the helper, sends it `join`, and starts the microphone.
  shell::Status start(const OrderedJson& join) {
    // If either step fails, join calls stop to clean up. A speaker or microphone that cannot start
    // does not fail start: each reports through an error event, and the call runs on without it.
    if (auto ok = spawn(); !ok) return ok;
    if (auto ok = send(join); !ok) return ok;
    // The speaker first: the microphone's echo canceller looks for its probe when it starts.
    {
      std::lock_guard lock(playback_mutex_);
      start_playback();
    }
    // start_capture takes playback_mutex_ inside capture_mutex_ to read the probe name; no path
    // takes them the other way round.
    std::lock_guard lock(capture_mutex_);
    start_capture();
    return {};
  }

  // Sends leave, stops the microphone, gives the helper 2 s to exit, then kills it. Idempotent.
  void stop() {
    // Runs once, whichever of the destructor, leave or the helper's own exit gets here first.
    std::call_once(stopped_, [this] {
      // Set first so that the exit reason, the end of the playback stream and a failed read are
      // all taken as the expected end.
      leaving_ = true;
      if (pid_ > 0) {
        (void)send(OrderedJson{{"op", "leave"}});
        {
          std::lock_guard lock(stdin_mutex_);
          // Closing the helper's stdin lets it see the end of its commands. From here on, send
          // fails with "the call has ended".
          close_fd(stdin_fd_);
        }
      }
      {
        std::lock_guard lock(capture_mutex_);
        // Stops the microphone, so on_sample writes nothing more to the capture pipe.
        capture_.reset();
      }
      if (pid_ > 0) {
        std::unique_lock lock(exit_mutex_);
        // exited_ is set by the waiter thread; the wait ends as soon as the helper is reaped, or
        // after kLeaveGrace.
        if (!exit_cv_.wait_for(lock, kLeaveGrace, [this] { return exited_; })) {
          spdlog::warn("the media helper did not leave within 2 s: killing it");
          killed_ = true;
          ::kill(pid_, SIGKILL);
        }
      }
      // The waiter joins the event reader and emits `ended` before it returns, so the page gets
      // the helper's last events first.
      if (waiter_.joinable()) waiter_.join();
      // The eventfd makes the playback and log readers leave poll even if a pipe is still open.
      wake();
      if (playback_reader_.joinable()) playback_reader_.join();
      if (log_reader_.joinable()) log_reader_.join();
      {
        // The speaker goes after the playback reader has stopped, so play cannot push into
        // branches being destroyed.
        std::lock_guard lock(playback_mutex_);
        stop_playback();
      }
      // Descriptors are closed last, once no thread can still use them.
      close_fd(capture_fd_);
      close_fd(stdout_fd_);
      close_fd(stderr_fd_);
      close_fd(playback_fd_);
      close_fd(wake_fd_);
    });
  }

  shell::Status send(const OrderedJson& line) {
    // The mutex keeps lines from different threads from interleaving. With SIGPIPE ignored, a
    // helper that has gone gives EPIPE here, which becomes "not listening".
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ < 0) return shell::fail("the call has ended");
    std::string text = dump(line) + "\n";
    // The join line holds the token: nothing here logs a line's content.
    for (size_t done = 0; done < text.size();) {
      // Loops over partial writes; EINTR is retried, while any other error or a zero write fails
      // the send.
      ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return shell::fail("the media helper is not listening");
      done += static_cast<size_t>(n);
    }
    return {};
  }

  // Only flips the gate that on_sample reads; the plug-in tells the helper separately.
  void set_muted(bool muted) { muted_ = muted; }

  void set_volume(const std::string& identity, double volume) {
    std::lock_guard lock(playback_mutex_);
    // Remembered per identity, so a branch made later (after a new output device, say) starts at
    // this volume; the value is forgotten on participant-left.
    volumes_[identity] = volume;
    if (auto it = branches_.find(identity); it != branches_.end())
      g_object_set(it->second.gain, "volume", volume, nullptr);
  }

  void select_input(const std::string& id) {
    // The old microphone pipeline is destroyed before the new one is built. If the new one fails,
    // there is no capture until the next selection.
    std::lock_guard lock(capture_mutex_);
    settings_.input_device = id;
    capture_.reset();
    start_capture();
  }

  // The participants play again from their next packet, on the new device.
  void select_output(const std::string& id) {
    // `made` is true only when a speaker was created just now with an echo probe. A restart keeps
    // the same pipeline and probe, so the microphone need not be rebuilt.
    bool made = false;
    {
      std::lock_guard lock(playback_mutex_);
      settings_.output_device = id;
      // Participants whose audio failed get another try on the new device.
      failed_playbacks_.clear();
      if (speaker_) {
        restart_playback();
      } else {
        start_playback();
        made = speaker_ && !probe_name_.empty();
      }
    }
    // A new echo probe: the microphone's canceller takes it up when it starts again.
    if (made) {
      std::lock_guard lock(capture_mutex_);
      capture_.reset();
      start_capture();
    }
  }

  // Identities with a live branch, in the map's sorted order.
  std::vector<std::string> playback_identities() {
    std::lock_guard lock(playback_mutex_);
    std::vector<std::string> identities;
    identities.reserve(branches_.size());
    for (const auto& [identity, _] : branches_) identities.push_back(identity);
    return identities;
  }

  PlaybackView playback_view() {
    // Filled under each mutex in turn, never both at once: the counters, mixer chain and probe
    // under playback_mutex_, and the canceller's state under capture_mutex_.
    PlaybackView view;
    {
      std::lock_guard lock(playback_mutex_);
      for (const auto& [identity, branch] : branches_) view.mixed[identity] = *branch.mixed;
      if (speaker_) {
        GstElement* element = speaker_->by_name("qelt_mix");
        // Follows each element's "src" pad downstream, for example audiomixer, capsfilter,
        // audioconvert, webrtcechoprobe, audioconvert, pulsesink; the walk stops at an element
        // with no linked src pad.
        while (element) {
          GstElementFactory* factory = gst_element_get_factory(element);
          // The factory's name (such as "audioconvert") is used where there is one, and the
          // element's own name otherwise.
          view.path.emplace_back(factory ? GST_OBJECT_NAME(factory) : GST_OBJECT_NAME(element));
          if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "webrtcechoprobe")
            view.echo_probe = GST_OBJECT_NAME(element);
          GstElement* next = downstream_of(element);
          gst_object_unref(element);
          element = next;
        }
      }
    }
    std::lock_guard lock(capture_mutex_);
    if (capture_) {
      GstElement* dsp = capture_->by_name("qelt_dsp");
      if (dsp) {
        gboolean cancels = FALSE;
        gchar* probe = nullptr;
        g_object_get(dsp, "echo-cancel", &cancels, "probe", &probe, nullptr);
        // Set only when cancelling is on and a probe is named, so it can be compared with
        // echo_probe to see that the microphone cancels this speaker's echo.
        if (cancels && probe) view.cancels_echo_of = probe;
        g_free(probe);
        gst_object_unref(dsp);
      }
    }
    return view;
  }

  bool capturing() {
    // False when the microphone could not start or was dropped after an error.
    std::lock_guard lock(capture_mutex_);
    return capture_ != nullptr;
  }

 private:
  void emit(const OrderedJson& payload) {
    // Every event goes to the window labelled "main" under kEvent.
    if (!detached_) app_.emit_to("main", kEvent, payload);
  }

  void emit_error(const std::string& message, const char* source) {
    emit(OrderedJson{{"event", "error"}, {"message", message}, {"source", source}});
  }

  // Runs `task` on a worker, never on the thread that asks (a streaming or reading thread).
  void later(std::function<void()> task) {
    // Skipped when detached, so no task runs for a call that is being destroyed.
    if (!detached_) app_.spawn(std::move(task));
  }

  void wake() {
    // Nothing ever reads the eventfd back, so after one wake it stays readable and every later
    // readable() returns false.
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  shell::Status spawn() {
    // Writing to a helper that has gone must fail with EPIPE, not end the app (GLib's sockets
    // make the same choice for every GTK program).
    ::signal(SIGPIPE, SIG_IGN);
    // Five pipes: the host's commands (the helper's 0), the helper's events (1) and logs (2), the
    // host's microphone frames (3), and the helper's playback frames (4).
    int control[2], events[2], logs[2], capture[2], playback[2];
    int* pairs[] = {control, events, logs, capture, playback};
    // -1 lets close_all run at any point and skip the pipes not yet made.
    for (int* pair : pairs) pair[0] = pair[1] = -1;
    auto close_all = [&] {
      for (int* pair : pairs) {
        close_fd(pair[0]);
        close_fd(pair[1]);
      }
    };
    for (int* pair : pairs) {
      // Both ends are close-on-exec, so no other program spawned by the host inherits them. In the
      // child, dup2 gives the copies on 0 to 4 no close-on-exec flag.
      if (::pipe2(pair, O_CLOEXEC) != 0) {
        close_all();
        return shell::fail("could not make the media helper's pipes");
      }
      pair[0] = above_helper_fds(pair[0]);
      pair[1] = above_helper_fds(pair[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each child descriptor gets the pipe end meant for it; the ends the host keeps are closed in
    // the child by the closefrom action.
    posix_spawn_file_actions_adddup2(&actions, control[0], 0);
    posix_spawn_file_actions_adddup2(&actions, events[1], 1);
    posix_spawn_file_actions_adddup2(&actions, logs[1], 2);
    posix_spawn_file_actions_adddup2(&actions, capture[0], 3);
    posix_spawn_file_actions_adddup2(&actions, playback[1], 4);
    // Nothing else of the host's reaches the helper, whatever a library left open without CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals and SIGPIPE at its default. Without this, the
    // SIG_IGN set above would carry over exec into the helper.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A copy, because argv needs writable char pointers.
    std::string path = settings_.sidecar;
    char* argv[] = {path.data(), nullptr};
    // posix_spawn returns the error number itself rather than setting errno, hence
    // strerror(failed).
    int failed = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
      pid_ = -1;
      close_all();
      return shell::fail("could not start the media helper " + path + ": " + std::strerror(failed));
    }
    // The host closes the child's ends so that its reads see end-of-stream once the helper exits.
    close_fd(control[0]);
    close_fd(events[1]);
    close_fd(logs[1]);
    close_fd(capture[0]);
    close_fd(playback[1]);
    stdin_fd_ = control[1];
    stdout_fd_ = events[0];
    stderr_fd_ = logs[0];
    capture_fd_ = capture[1];
    playback_fd_ = playback[0];
    // A full pipe drops a microphone packet instead of stalling the capture thread.
    ::fcntl(capture_fd_, F_SETFL, ::fcntl(capture_fd_, F_GETFL) | O_NONBLOCK);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // Threads start only after every descriptor is in place; each reader owns one pipe, and the
    // waiter reaps the helper.
    events_reader_ = std::thread([this] { read_events(); });
    playback_reader_ = std::thread([this] { read_playback(); });
    log_reader_ = std::thread([this] { read_logs(); });
    waiter_ = std::thread([this] { wait_for_exit(); });
    return {};
  }

  // Waits until `fd` can be read; false once the call is being torn down.
  bool readable(int fd) {
    // Both descriptors are polled; the wake takes precedence, even over data still waiting on
    // `fd`. A hang-up on `fd` counts as readable, so the next read reports the end.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      return true;
    }
  }

  // Reads what is there; 0 at the end of the stream, -1 when torn down or failed.
  ssize_t read_some(int fd, char* into, size_t size) {
    // EAGAIN and EINTR go back to poll rather than failing.
    for (;;) {
      if (!readable(fd)) return -1;
      ssize_t n = ::read(fd, into, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  }

  void read_events() {
    // Fulfils events_done_ on every way out of this function; wait_for_exit waits on it.
    struct Done {
      std::promise<void>& done;
      ~Done() { done.set_value(); }
    } done{events_done_};
    std::string pending;
    bool overlong = false;
    char buffer[8192];
    for (;;) {
      ssize_t n = read_some(stdout_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      // Every complete line is handled. When `overlong` is set, the first newline ends the
      // remainder of the dropped line, which is skipped rather than parsed.
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        if (!overlong) handle_event(std::string_view(pending).substr(start, end - start));
        overlong = false;
      }
      // Only the unfinished tail is kept, so the size test below measures one line.
      pending.erase(0, start);
      // For example, a 1.5 MiB line: once its first MiB is pending without a newline it is cleared
      // and flagged, and the rest up to its newline is discarded.
      if (pending.size() > kMaxEventLine) {
        if (!overlong) spdlog::warn("dropped an event line of over {} bytes from the media helper", kMaxEventLine);
        overlong = true;
        pending.clear();
      }
    }
  }

  void handle_event(std::string_view line) {
    if (line.empty()) return;
    // Parsed without exceptions; malformed text comes back discarded.
    auto event = OrderedJson::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object() || !event.contains("event") || !event["event"].is_string()) {
      spdlog::warn("ignored a line from the media helper that is not an event");
      return;
    }
    // A leaving participant's branch, failure mark and volume are all forgotten, so someone
    // joining again under the same identity starts fresh.
    if (event["event"] == "participant-left" && event.contains("identity") && event["identity"].is_string()) {
      std::lock_guard lock(playback_mutex_);
      const auto identity = event["identity"].get<std::string>();
      if (auto it = branches_.find(identity); it != branches_.end()) remove_branch(it);
      failed_playbacks_.erase(identity);
      volumes_.erase(identity);
    }
    // Every well-formed event, including kinds not handled here, goes on to the page unchanged.
    emit(event);
  }

  // Reads exactly `size` bytes; false at the end of the stream. `started` says whether a frame had
  // begun, which makes the end a truncated frame.
  enum class Read { ok, end, truncated, stopped };
  // A negative read means a wake or a poll failure: it counts as stopped while leaving and as
  // truncated otherwise. End-of-stream before a frame's first byte is a clean end.
  Read read_exact(char* into, size_t size, bool started) {
    for (size_t done = 0; done < size;) {
      ssize_t n = read_some(playback_fd_, into + done, size - done);
      if (n < 0) return leaving_ ? Read::stopped : Read::truncated;
      if (n == 0) return started || done > 0 ? Read::truncated : Read::end;
      done += static_cast<size_t>(n);
    }
    return Read::ok;
  }

  void read_playback() {
    std::string frame;
    bool reported = false;
    for (;;) {
      unsigned char head[4];
      // Each frame is a 4-byte big-endian length followed by that many bytes; for example, 00 00
      // 01 2C announces 300 bytes.
      auto got = read_exact(reinterpret_cast<char*>(head), 4, false);
      if (got == Read::ok) {
        size_t length = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
        if (length > kMaxFrame) {
          // The stream's framing is lost: stop reading it. The helper sees its end and exits.
          emit_error("The media helper sent a playback frame of " + std::to_string(length) +
                         " bytes, more than " + std::to_string(kMaxFrame),
                     "playback");
          break;
        }
        // One buffer is reused for every frame, resized to each length.
        frame.resize(length);
        got = read_exact(frame.data(), length, true);
        if (got == Read::ok) {
          auto packet = parse_playback_frame(frame);
          if (packet) {
            play(*packet);
          } else if (!reported) {
            // Only the first malformed frame is reported; later ones are dropped silently so the
            // page is not flooded.
            reported = true;
            emit_error("The media helper sent " + packet.error(), "playback");
          }
          continue;
        }
      }
      if (got == Read::truncated && !leaving_) emit_error("The media helper's playback stream ended inside a frame", "playback");
      break;
    }
    std::lock_guard lock(playback_mutex_);
    // Once the reader stops, the host holds no read end of this pipe, so the helper's further
    // writes to its fd 4 fail with EPIPE.
    close_fd(playback_fd_);
  }

  void read_logs() {
    // Each complete stderr line of the helper goes to the log at info level.
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = read_some(stderr_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        spdlog::info("qelt-media: {}", std::string_view(pending).substr(start, end - start));
      pending.erase(0, start);
      // An unfinished line over 64 KiB is discarded; what follows it up to the next newline is
      // logged as a line of its own.
      if (pending.size() > 65536) pending.clear();
    }
  }

  void wait_for_exit() {
    int status = 0;
    // Retried on EINTR; any other failure leaves status 0, which reads as a normal exit.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    {
      // Set under exit_mutex_ and then notified, so stop's wait ends as soon as the helper is
      // reaped.
      std::lock_guard lock(exit_mutex_);
      exited_ = true;
    }
    exit_cv_.notify_all();
    // Its last events come before `ended` (unless something it started still holds its output).
    if (events_done_.get_future().wait_for(std::chrono::seconds(1)) != std::future_status::ready) wake();
    // Joined before `ended` is emitted, so every event the helper wrote reaches the page first.
    events_reader_.join();
    int code = 0;
    std::string reason;
    // code is the exit status, or 128 plus the signal as shells report it: a SIGKILL from stop
    // gives 137, and because killed_ is set, the "did not leave in time" reason.
    if (WIFEXITED(status)) {
      code = WEXITSTATUS(status);
      reason = leaving_ && code == 0 ? "left"
               : code == 0           ? "the media helper stopped"
                                     : "the media helper failed with status " + std::to_string(code);
    } else if (WIFSIGNALED(status)) {
      code = 128 + WTERMSIG(status);
      reason = killed_ ? "the media helper did not leave in time and was stopped"
                       : "the media helper was ended by signal " + std::to_string(WTERMSIG(status));
    }
    emit(OrderedJson{{"event", "ended"}, {"code", code}, {"reason", reason}});
    // When leaving, the caller of stop finishes the teardown.
    if (leaving_) return;
    // It ended on its own: stop the microphone and the playbacks too.
    later([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->owner_.release(self);
        self->stop();
      }
    });
  }

  // With capture_mutex_ held.
  void start_capture() {
    // level_ goes back to -1, so packets from this pipeline carry no level until its first level
    // message.
    const bool dsp = has_element("webrtcdsp");
    level_ = -1;
    std::string probe;
    {
      std::lock_guard lock(playback_mutex_);
      // The probe is used only while a speaker exists to feed it.
      if (speaker_) probe = probe_name_;
    }
    // The echo canceller reads what the speaker plays from the probe on the one playback path;
    // without a speaker it has nothing to cancel, and only noise suppression runs.
    std::string description = source_description(settings_) + " ! audioconvert ! audioresample ! " +
                              (dsp ? "webrtcdsp name=qelt_dsp noise-suppression=true echo-cancel=" +
                                         std::string(probe.empty() ? "false" : "true probe=" + probe) +
                                         " ! audioconvert ! "
                                   : "") +
                              // The level of each 20 ms goes with its packet: the server learns who
                              // speaks only from the level the sender puts beside its audio.
                              (has_element("level") ? "level interval=20000000 post-messages=true ! " : "") +
                              "opusenc frame-size=20 bitrate=32000 audio-type=voice ! "
                              "appsink name=qelt_out sync=false max-buffers=50 drop=true";
    // With a probe and both optional elements, the description reads: source ! audioconvert !
    // audioresample ! webrtcdsp ... echo-cancel=true probe=qelt_echo_probe_0 ! audioconvert !
    // level ... ! opusenc ... ! appsink. The appsink keeps at most 50 samples, dropping the
    // oldest. Only the environment's source is spliced in; the device is set as a property below.
    std::weak_ptr<Call> weak = weak_from_this();
    auto pipeline = Pipeline::parse(description, [this, weak](const std::string& message) {
      // Runs on the streaming thread; `this` outlives the pipeline, which the Call owns.
      emit_error("No microphone: " + message, "microphone");
      // Not from the streaming thread that reported it: stopping waits for that thread.
      later([weak] {
        if (auto self = weak.lock()) {
          std::lock_guard lock(self->capture_mutex_);
          // Only a capture that is still current and failed is reset, so a stale task cannot drop
          // a pipeline built afterwards by select_input.
          if (self->capture_ && self->capture_->failed) self->capture_.reset();
        }
      });
    });
    // On a parse failure capture_ stays null and capturing() reports false.
    if (!pipeline) {
      emit_error("No microphone: " + pipeline.error(), "microphone");
      return;
    }
    (*pipeline)->on_element = [this](const GstStructure& structure) {
      // Updated on the streaming thread; write_capture reads it atomically for the next packet.
      if (gst_structure_has_name(&structure, "level")) level_ = speech_level(structure);
    };
    // The bin's sources are its elements without sink pads; here that is the microphone element at
    // the head.
    set_device(first_of(gst_bin_iterate_sources(GST_BIN((*pipeline)->element))), settings_.input_device);
    GstElement* out = (*pipeline)->by_name("qelt_out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Call::on_sample;
    // The Call's raw pointer goes to the appsink without a destroy notify; the pipeline is
    // destroyed before the Call is.
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
    gst_object_unref(out);
    // A pipeline that cannot reach PLAYING is discarded. The exchange keeps the page from getting
    // a second error when the bus has already reported one.
    if (gst_element_set_state((*pipeline)->element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      if (!(*pipeline)->failed.exchange(true)) emit_error("No microphone: it could not be started", "microphone");
      return;
    }
    capture_ = std::move(*pipeline);
  }

  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    // Runs on the appsink's streaming thread. The sample is pulled even when muted, so the appsink
    // does not fill up.
    auto* self = static_cast<Call*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // No sample means the sink is at its end, and EOS ends the stream.
    if (!sample) return GST_FLOW_EOS;
    // Muted, the microphone sends nothing at all: push-to-talk rests on this.
    if (!self->muted_) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        self->write_capture(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // The loudest channel's level of the last 20 ms in -dBov, 0 (loudest) to 127 (silence).
  static int speech_level(const GstStructure& structure) {
    // rms holds one dB value per channel, 0 or below. For example, -23.6 dB gives 24. Anything
    // below -127 dB, or a list of no doubles (which leaves -200), gives 127.
    const GValue* rms = gst_structure_get_value(&structure, "rms");
    if (!rms || !G_VALUE_HOLDS_BOXED(rms)) return -1;
    auto* channels = static_cast<GValueArray*>(g_value_get_boxed(rms));
    if (!channels || channels->n_values == 0) return -1;
    double loudest = -200;
    for (guint i = 0; i < channels->n_values; ++i) {
      if (G_VALUE_HOLDS_DOUBLE(&channels->values[i])) loudest = std::max(loudest, g_value_get_double(&channels->values[i]));
    }
    // Negated so that louder means smaller, then clamped to 0..127, which fits in the seven bits
    // write_capture gives it.
    return static_cast<int>(std::clamp(std::lround(-loudest), 0L, 127L));
  }

  void write_capture(const uint8_t* data, size_t size) {
    // One write of at most PIPE_BUF bytes lands whole or not at all, so a frame is never split.
    // An Opus packet of 20 ms is far smaller.
    if (size == 0 || size + 4 > PIPE_BUF || capture_fd_ < 0) return;
    char frame[PIPE_BUF];
    // The top byte of the length carries the level (0x80 | level), when there is one.
    const int level = level_;
    // Layout: the level byte, then a 3-byte big-endian length, then the packet. For example, 60
    // bytes at level 30 gives 9E 00 00 3C. A first byte of 0 means no level.
    frame[0] = static_cast<char>(level >= 0 ? 0x80 | level : 0);
    frame[1] = static_cast<char>(size >> 16);
    frame[2] = static_cast<char>(size >> 8);
    frame[3] = static_cast<char>(size);
    std::memcpy(frame + 4, data, size);
    ssize_t n;
    // Retried only on EINTR; on a full pipe, EAGAIN drops the packet.
    do {
      n = ::write(capture_fd_, frame, size + 4);
    } while (n < 0 && errno == EINTR);
  }

  void play(const PlaybackPacket& packet) {
    // Runs on the playback reader's thread; the lock keeps branches and the speaker from changing
    // underneath it.
    std::lock_guard lock(playback_mutex_);
    if (!speaker_ || speaker_->failed) return;
    auto it = branches_.find(packet.identity);
    if (it == branches_.end()) {
      // A participant that failed is not retried until the output device changes or they leave;
      // past 64 branches, new participants are not played.
      if (failed_playbacks_.contains(packet.identity) || branches_.size() >= kMaxPlaybacks) return;
      auto made = add_branch(packet.identity);
      if (!made) {
        failed_playbacks_.insert(packet.identity);
        emit_error("Could not play " + packet.identity + "'s audio: " + made.error(), "speaker");
        return;
      }
      it = branches_.emplace(packet.identity, *made).first;
    }
    // The packet is copied into a new buffer, which push_buffer takes over.
    GstBuffer* buffer = gst_buffer_new_memdup(packet.opus.data(), packet.opus.size());
    gst_app_src_push_buffer(GST_APP_SRC(it->second.source), buffer);
  }

  // Every participant plays through one mixer into one speaker, so that the microphone's echo
  // canceller hears, through the probe, everything the speaker plays. A silent source keeps the
  // mixer running while nobody speaks. With playback_mutex_ held.
  void start_playback() {
    // Echo cancelling needs both the canceller and its probe installed.
    const bool echo = has_element("webrtcdsp") && has_element("webrtcechoprobe");
    static std::atomic<unsigned> calls{0};
    // A probe serves one canceller; its name is process-wide.
    std::string probe = echo ? "qelt_echo_probe_" + std::to_string(calls++) : "";
    // The mixer's latency is given in nanoseconds (60 ms is 60000000), and its output is fixed to
    // mono 48 kHz before the probe and the sink.
    std::string description =
        "audiotestsrc is-live=true wave=silence samplesperbuffer=480 ! audiomixer name=qelt_mix latency=" +
        std::to_string(kMixerLatency.count()) +
        " ! audio/x-raw,rate=48000,channels=1 ! audioconvert ! " +
        (echo ? "webrtcechoprobe name=" + probe + " ! audioconvert ! " : "") + sink_description(settings_);
    std::weak_ptr<Call> weak = weak_from_this();
    auto pipeline = Pipeline::parse(description, [this, weak](const std::string& message) {
      // Runs on a streaming thread; the stopping and clearing happen on a worker.
      emit_error("Could not play the call's audio: " + message, "speaker");
      // Off until the output device changes; not from the streaming thread that reported it.
      later([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->playback_mutex_);
        // Acts only if the speaker is still the failed one, so a stale task does nothing to a
        // speaker rebuilt by select_output.
        if (self->speaker_ && self->speaker_->failed) {
          gst_element_set_state(self->speaker_->element, GST_STATE_NULL);
          self->clear_branches();
        }
      });
    });
    if (!pipeline) {
      emit_error("Could not play the call's audio: " + pipeline.error(), "speaker");
      return;
    }
    (*pipeline)->on_part_error = [this, weak](GstObject* origin, const std::string& message) {
      // Lets a branch's error stop only that branch; errors from anywhere else fail the whole
      // speaker.
      return branch_failed(weak, origin, message);
    };
    mixer_ = (*pipeline)->by_name("qelt_mix");
    // A raw pointer stays valid as long as speaker_ lives; stop_playback clears it.
    gst_object_unref(mixer_);  // the pipeline holds it
    probe_name_ = probe;
    speaker_ = std::move(*pipeline);
    // Sets the device and goes to PLAYING. Participants are added by play on their first packet.
    restart_playback();
  }

  // (Re)starts the speaker on the chosen device with no participant yet. With playback_mutex_ held.
  void restart_playback() {
    // Needs speaker_ set. Stopping first lets the branches be dropped and the sink's device change
    // while nothing flows.
    gst_element_set_state(speaker_->element, GST_STATE_NULL);
    clear_branches();
    // The bin's sinks are its elements without src pads: here, the audio sink at the end.
    set_device(first_of(gst_bin_iterate_sinks(GST_BIN(speaker_->element))), settings_.output_device);
    // Cleared so that an error on the new device is reported again.
    speaker_->failed = false;
    if (gst_element_set_state(speaker_->element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        !speaker_->failed.exchange(true))
      emit_error("Could not play the call's audio: the speaker could not be started", "speaker");
  }

  // With playback_mutex_ held.
  void stop_playback() {
    // The pipeline stops before its branches are taken out, and mixer_ is cleared with it.
    if (speaker_) gst_element_set_state(speaker_->element, GST_STATE_NULL);
    clear_branches();
    speaker_.reset();
    mixer_ = nullptr;
  }

  // An error inside one participant's branch stops only that branch. From a streaming thread.
  bool branch_failed(const std::weak_ptr<Call>& weak, GstObject* origin, const std::string& message) {
    // Runs on a streaming thread and takes only branch_names_mutex_, never playback_mutex_.
    std::string identity;
    {
      std::lock_guard lock(branch_names_mutex_);
      for (const auto& [bin, name] : branch_names_) {
        // The error's origin matches when it is the bin itself or any element inside it.
        if (origin == GST_OBJECT(bin) || gst_object_has_as_ancestor(origin, GST_OBJECT(bin))) identity = name;
      }
    }
    // An error from outside every branch is left to the whole-pipeline path.
    if (identity.empty()) return false;
    emit_error("Could not play " + identity + "'s audio: " + message, "speaker");
    later([weak, identity] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->playback_mutex_);
      // If the branch is already gone (the participant left, or the device restarted), nothing is
      // marked failed.
      if (auto it = self->branches_.find(identity); it != self->branches_.end()) {
        self->remove_branch(it);
        // Marked so that play does not rebuild it from the participant's next packet.
        self->failed_playbacks_.insert(identity);
      }
    });
    return true;
  }

  // With playback_mutex_ held.
  shell::Result<Branch> add_branch(const std::string& identity) {
    GError* error = nullptr;
    // TRUE gives the bin ghost pads, so its unlinked volume src is exposed as the bin's "src".
    GstElement* bin = gst_parse_bin_from_description(
        "appsrc name=qelt_in is-live=true format=time do-timestamp=true ! opusdec plc=true ! audioconvert ! "
        "audioresample ! volume name=qelt_gain",
        TRUE, &error);
    if (error) {
      std::string text = error->message;
      g_error_free(error);
      if (bin) gst_object_unref(bin);
      return shell::fail(text);
    }
    Branch branch;
    branch.bin = bin;
    branch.source = gst_bin_get_by_name(GST_BIN(bin), "qelt_in");
    branch.gain = gst_bin_get_by_name(GST_BIN(bin), "qelt_gain");
    // The bin holds them as long as they are needed.
    gst_object_unref(branch.source);
    gst_object_unref(branch.gain);
    GstCaps* caps = gst_caps_from_string(kPlaybackCaps);
    g_object_set(branch.source, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // About a second queued at most; older packets go first, so a stall does not become a delay.
    if (has_property(branch.source, "leaky-type"))
      g_object_set(branch.source, "max-buffers", guint64{50}, "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
    // A volume chosen before this branch existed applies from its first packet.
    if (auto volume = volumes_.find(identity); volume != volumes_.end())
      g_object_set(branch.gain, "volume", volume->second, nullptr);

    // The speaker pipeline owns the bin from here, and drop removes it again on failure.
    gst_bin_add(GST_BIN(speaker_->element), bin);
    branch.mixer_pad = gst_element_request_pad_simple(mixer_, "sink_%u");
    GstPad* out = gst_element_get_static_pad(bin, "src");
    const bool linked = branch.mixer_pad && out && gst_pad_link(out, branch.mixer_pad) == GST_PAD_LINK_OK;
    if (out) gst_object_unref(out);
    if (linked) {
      // A heap copy of the shared pointer, because probe data is a plain gpointer; the destroy
      // notify frees it when the probe goes with the pad.
      auto* counter = new std::shared_ptr<std::atomic<uint64_t>>(branch.mixed);
      gst_pad_add_probe(
          branch.mixer_pad, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++**static_cast<std::shared_ptr<std::atomic<uint64_t>>*>(data);
            return GST_PAD_PROBE_OK;
          },
          counter, [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<uint64_t>>*>(data); });
      {
        // Registered before the bin starts, so an error during its start already maps to this
        // participant.
        std::lock_guard lock(branch_names_mutex_);
        branch_names_[bin] = identity;
      }
      // Brings the bin up to the pipeline's PLAYING state.
      if (gst_element_sync_state_with_parent(bin)) return branch;
    }
    // drop undoes whatever part was made; it handles a missing pad.
    drop(branch);
    return shell::fail("the participant's audio could not join the speaker");
  }

  // Takes a participant's branch out without stopping the others. With playback_mutex_ held.
  void remove_branch(std::map<std::string, Branch>::iterator it) {
    // drop runs before erase, while the Branch is still valid.
    drop(it->second);
    branches_.erase(it);
  }

  void clear_branches() {
    // Every branch is dropped and the map emptied; playback_mutex_ must be held.
    for (auto& [_, branch] : branches_) drop(branch);
    branches_.clear();
  }

  // Stopped first, so nothing more flows into the pad that goes away.
  void drop(Branch& branch) {
    // Order: stop the bin, unlink and release the mixer pad, drop the request's reference, forget
    // the bin's name, then remove the bin from the pipeline.
    gst_element_set_state(branch.bin, GST_STATE_NULL);
    if (branch.mixer_pad) {
      GstPad* out = gst_element_get_static_pad(branch.bin, "src");
      if (out) {
        gst_pad_unlink(out, branch.mixer_pad);
        gst_object_unref(out);
      }
      gst_element_release_request_pad(mixer_, branch.mixer_pad);
      gst_object_unref(branch.mixer_pad);
      branch.mixer_pad = nullptr;
    }
    {
      std::lock_guard lock(branch_names_mutex_);
      branch_names_.erase(branch.bin);
    }
    gst_bin_remove(GST_BIN(speaker_->element), branch.bin);
    branch.bin = nullptr;
  }

  // The element `element`'s source pad feeds, with a reference; null at the end.
  static GstElement* downstream_of(GstElement* element) {
    // Returns null when the element has no "src" pad or it is unlinked; otherwise the peer's
    // parent, with a reference the caller drops.
    GstPad* out = gst_element_get_static_pad(element, "src");
    if (!out) return nullptr;
    GstPad* peer = gst_pad_get_peer(out);
    gst_object_unref(out);
    if (!peer) return nullptr;
    GstElement* next = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    return next;
  }

  shell::App& app_;
  CallMediaPlugin& owner_;
  Settings settings_;
  // Read by the microphone's streaming thread on every sample.
  std::atomic<bool> muted_;
  std::atomic<bool> leaving_{false};
  // Set before SIGKILL, so wait_for_exit can tell its own kill from another signal.
  std::atomic<bool> killed_{false};
  std::atomic<bool> detached_{false};  // the app is going away: emit nothing, schedule nothing
  std::once_flag stopped_;

  // -1 when no helper is running; stop then skips the leave line and the wait.
  pid_t pid_ = -1;
  std::mutex stdin_mutex_;
  // Guarded by stdin_mutex_, because send and stop use it from different threads.
  int stdin_fd_ = -1;
  int stdout_fd_ = -1, stderr_fd_ = -1, capture_fd_ = -1, playback_fd_ = -1, wake_fd_ = -1;
  std::thread events_reader_, playback_reader_, log_reader_, waiter_;
  // Fulfilled by read_events when it returns.
  std::promise<void> events_done_;
  std::mutex exit_mutex_;
  std::condition_variable exit_cv_;
  // Guarded by exit_mutex_ and waited on through exit_cv_.
  bool exited_ = false;

  std::mutex capture_mutex_;
  std::unique_ptr<Pipeline> capture_;
  // -1 while no level is known; 0 to 127 otherwise.
  std::atomic<int> level_{-1};

  std::mutex playback_mutex_;
  std::unique_ptr<Pipeline> speaker_;  // the one playback pipeline, null when it could not be made
  GstElement* mixer_ = nullptr;        // its audiomixer, owned by it
  std::string probe_name_;             // its echo probe, empty when there is none
  std::map<std::string, Branch> branches_;
  // For the streaming thread that reports a branch's error: which participant a bin plays.
  std::mutex branch_names_mutex_;
  // Keyed by the branch's bin; drop removes each entry.
  std::map<GstElement*, std::string> branch_names_;
  // Identities not to be played again until the output device changes or the participant leaves.
  std::set<std::string> failed_playbacks_;
  std::map<std::string, double> volumes_;
};

// ------------------------------------------------------------------------------------------ the plug-in

CallMediaPlugin::CallMediaPlugin() = default;

CallMediaPlugin::~CallMediaPlugin() {
  // The call is taken out under the lock and dropped after it. If this was the last reference,
  // ~Call stops it detached.
  std::shared_ptr<Call> call;
  {
    std::lock_guard lock(mutex_);
    call.swap(call_);
  }
  // ~Call stops it without telling a page that no longer exists.
}

void CallMediaPlugin::on_window_event(shell::App&, const std::string& label, shell::WindowEventKind kind) {
  // Closing the main window ends the call, as there is no page left to show it.
  if (label == "main" && kind == shell::WindowEventKind::destroyed) leave();
}

void CallMediaPlugin::on_exit(shell::App&) { leave(); }

std::shared_ptr<Call> CallMediaPlugin::current() {
  // A copy of the shared pointer keeps the call alive through a command even if leave runs
  // meanwhile.
  std::lock_guard lock(mutex_);
  return call_;
}

void CallMediaPlugin::release(const std::shared_ptr<Call>& call) {
  std::lock_guard lock(mutex_);
  // Only the current call is dropped, so a task from an old call cannot release one made by a
  // later join.
  if (call_ == call) call_.reset();
}

shell::Result<shell::Json> CallMediaPlugin::status() {
  // Unavailability is a normal answer with a reason, never a failure of the command.
  auto unavailable = [](const std::string& reason) { return Json{{"available", false}, {"reason", reason}}; };
  if (auto ok = ensure_gstreamer(); !ok) return unavailable(ok.error());
  auto settings = Settings::from_environment(context::kDevelopmentBuild);
  if (settings.sidecar.empty()) return unavailable("the call media helper qelt-media is not installed");
  // The configured source and sink must exist; webrtcdsp, webrtcechoprobe and level are optional,
  // so the call runs without them.
  std::vector<std::string> needed{"appsrc",   "appsink", "opusenc",
                                  "opusdec",  "audioconvert", "audioresample",
                                  "volume",   "audiomixer", "audiotestsrc",
                                  first_element(source_description(settings)),
                                  first_element(sink_description(settings))};
  for (const auto& element : needed) {
    if (!has_element(element)) return unavailable("the GStreamer element " + element + " is not installed");
  }
  return Json{{"available", true}, {"reason", ""}};
}

shell::Result<shell::Json> CallMediaPlugin::join(shell::App& app, const shell::Invocation& invocation) {
  // Every argument is decoded and checked before any running call is touched.
  auto url = shell::decode_arg<std::string>(invocation, "url");
  if (!url) return shell::fail(url.error());
  auto token = shell::decode_arg<std::string>(invocation, "token");
  if (!token) return shell::fail(token.error());
  auto muted = shell::decode_arg<std::optional<bool>>(invocation, "muted");
  if (!muted) return shell::fail(muted.error());
  auto input = shell::decode_arg<std::optional<std::string>>(invocation, "inputDevice");
  if (!input) return shell::fail(input.error());
  auto output = shell::decode_arg<std::optional<std::string>>(invocation, "outputDevice");
  if (!output) return shell::fail(output.error());
  if (auto ok = check_server_url(*url, context::kDevelopmentBuild); !ok)
    return shell::fail(shell::argument_error(invocation.command, "url", ok.error()));
  if (token->empty()) return shell::fail(shell::argument_error(invocation.command, "token", "expected a token"));
  // A device argument that is given must be a valid name; one left out keeps the earlier choice.
  for (const auto& [key, device] : {std::pair{"inputDevice", *input}, std::pair{"outputDevice", *output}}) {
    if (device && !valid_name(*device, 512))
      return shell::fail(shell::argument_error(invocation.command, key, "expected a device name"));
  }
  if (auto ok = ensure_gstreamer(); !ok) return shell::fail(ok.error());
  auto settings = Settings::from_environment(context::kDevelopmentBuild);
  if (settings.sidecar.empty()) return shell::fail("Calls need the call media helper qelt-media, which is not installed");

  // Serializes join and leave, so two joins cannot both end up with a running call.
  std::lock_guard serial(command_mutex_);
  leave_locked();
  {
    std::lock_guard lock(mutex_);
    // A device chosen through select_device overrides the environment, and an argument to this
    // join overrides both.
    if (!input_device_.empty()) settings.input_device = input_device_;
    if (!output_device_.empty()) settings.output_device = output_device_;
  }
  if (*input) settings.input_device = **input;
  if (*output) settings.output_device = **output;
  // Unmuted unless the page says otherwise.
  auto call = std::make_shared<Call>(app, *this, std::move(settings), muted->value_or(false));
  OrderedJson line{{"op", "join"}, {"url", *url}, {"token", *token}};
  // The muted key is sent to the helper only when the page passed it.
  if (*muted) line["muted"] = **muted;
  if (auto ok = call->start(line); !ok) {
    // stop cleans up whatever start had already made.
    call->stop();
    return shell::fail(ok.error());
  }
  // The call becomes current only once it has started.
  std::lock_guard lock(mutex_);
  call_ = std::move(call);
  return Json::object();
}

void CallMediaPlugin::leave() {
  std::lock_guard serial(command_mutex_);
  leave_locked();
}

void CallMediaPlugin::leave_locked() {
  // Swapped out under mutex_, then stopped outside it: stop can take over two seconds, and
  // current() must not wait that long.
  std::shared_ptr<Call> call;
  {
    std::lock_guard lock(mutex_);
    call.swap(call_);
  }
  if (call) call->stop();
}

shell::Result<shell::Json> CallMediaPlugin::set_muted(bool muted) {
  auto call = current();
  if (!call) return shell::fail("No call is running");
  // Gate first: from here on nothing leaves the microphone, whatever the helper does.
  call->set_muted(muted);
  if (auto ok = call->send(OrderedJson{{"op", "mute"}, {"muted", muted}}); !ok) return shell::fail(ok.error());
  return Json::object();
}

shell::Result<shell::Json> CallMediaPlugin::set_volume(const std::string& identity, double volume) {
  auto call = current();
  if (!call) return shell::fail("No call is running");
  // No check that the identity is in the call: the volume is kept for when they play.
  call->set_volume(identity, volume);
  return Json::object();
}

namespace {

// The sound server's name for a device: what pulsesrc's and pulsesink's `device` property takes.
std::string device_id(GstDevice* device) {
  // Prefers the device's "internal-name". Otherwise it reads the "device" property of an element
  // made from the device; empty when neither exists.
  std::string id;
  if (has_property(device, "internal-name")) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    if (name) id = name;
    g_free(name);
    return id;
  }
  GstElement* element = gst_device_create_element(device, nullptr);
  if (!element) return id;
  if (has_property(element, "device")) {
    gchar* name = nullptr;
    g_object_get(element, "device", &name, nullptr);
    if (name) id = name;
    g_free(name);
  }
  gst_object_unref(element);
  return id;
}

}  // namespace

shell::Result<shell::Json> CallMediaPlugin::devices() {
  if (auto ok = ensure_gstreamer(); !ok) return shell::fail(ok.error());
  Json inputs = Json::array(), outputs = Json::array();
  // Lists audio sources and sinks once and stops the monitor again; nothing is watched afterwards.
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  const bool started = gst_device_monitor_start(monitor);
  GList* found = gst_device_monitor_get_devices(monitor);
  std::set<std::string> seen;
  for (GList* item = found; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    auto id = device_id(device);
    gchar* name = gst_device_get_display_name(device);
    std::string label = name ? name : id;
    g_free(name);
    // A device with the source class is listed as an input only.
    const bool input = gst_device_has_classes(device, "Audio/Source");
    // Devices without an id are skipped, and a repeated id of the same kind is listed once; the
    // label falls back to the id.
    if (!id.empty() && seen.insert((input ? "in:" : "out:") + id).second)
      (input ? inputs : outputs).push_back(Json{{"id", id}, {"label", label}});
  }
  // Frees the list and drops the reference each device holds.
  g_list_free_full(found, gst_object_unref);
  if (started) gst_device_monitor_stop(monitor);
  gst_object_unref(monitor);
  return Json{{"inputs", inputs}, {"outputs", outputs}};
}

shell::Result<shell::Json> CallMediaPlugin::select_device(const std::string& kind, const std::string& id) {
  // Fetched before the lock; the choice is stored for later joins even when no call runs.
  auto call = current();
  {
    std::lock_guard lock(mutex_);
    (kind == "audioinput" ? input_device_ : output_device_) = id;
  }
  if (call) {
    if (kind == "audioinput")
      call->select_input(id);
    else
      call->select_output(id);
  }
  return Json::object();
}

std::vector<std::string> CallMediaPlugin::playback_identities() {
  auto call = current();
  return call ? call->playback_identities() : std::vector<std::string>{};
}

PlaybackView CallMediaPlugin::playback_view() {
  auto call = current();
  return call ? call->playback_view() : PlaybackView{};
}

bool CallMediaPlugin::capturing() {
  auto call = current();
  return call && call->capturing();
}

// ------------------------------------------------------------------------------------------ commands

void stop(shell::App& app) {
  // Does nothing in a build without the plug-in.
  if (auto* plugin = app.plugin<CallMediaPlugin>()) plugin->leave();
}

namespace {

shell::Result<CallMediaPlugin*> plugin_of(shell::App& app) {
  // Fails with a message the page can show when the build has no call plug-in.
  auto* plugin = app.plugin<CallMediaPlugin>();
  if (!plugin) return shell::fail("Calls are not available in this build");
  return plugin;
}

}  // namespace

// Each command checks its own arguments; set_volume takes only finite volumes from 0 to 1 and
// identities of up to 255 bytes, the most a playback frame can name.
shell::CommandTable command_table() {
  using shell::Invocation;
  using shell::Result;
  return {
      {"call_media_status",
       [](shell::App& app, const Invocation&) -> Result<Json> {
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->status();
       }},
      {"call_media_join",
       [](shell::App& app, const Invocation& call) -> Result<Json> {
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->join(app, call);
       }},
      {"call_media_leave",
       [](shell::App& app, const Invocation&) -> Result<Json> {
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         (*plugin)->leave();
         return Json::object();
       }},
      {"call_media_set_muted",
       [](shell::App& app, const Invocation& call) -> Result<Json> {
         // The argument is decoded before the plug-in is looked up, so a bad argument is reported
         // even where calls are unavailable.
         auto muted = shell::decode_arg<bool>(call, "muted");
         if (!muted) return shell::fail(muted.error());
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->set_muted(*muted);
       }},
      {"call_media_set_volume",
       [](shell::App& app, const Invocation& call) -> Result<Json> {
         auto identity = shell::decode_arg<std::string>(call, "identity");
         if (!identity) return shell::fail(identity.error());
         if (!valid_name(*identity, 255))
           return shell::fail(shell::argument_error(call.command, "identity", "expected a participant identity"));
         auto volume = shell::decode_arg<double>(call, "volume");
         if (!volume) return shell::fail(volume.error());
         if (!std::isfinite(*volume) || *volume < 0 || *volume > 1)
           return shell::fail(shell::argument_error(call.command, "volume", "expected a number from 0 to 1"));
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->set_volume(*identity, *volume);
       }},
      {"call_media_devices",
       [](shell::App& app, const Invocation&) -> Result<Json> {
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->devices();
       }},
      {"call_media_select_device",
       [](shell::App& app, const Invocation& call) -> Result<Json> {
         auto kind = shell::decode_arg<std::string>(call, "kind");
         if (!kind) return shell::fail(kind.error());
         // Only these two kinds reach select_device.
         if (*kind != "audioinput" && *kind != "audiooutput")
           return shell::fail(shell::argument_error(call.command, "kind", "expected \"audioinput\" or \"audiooutput\""));
         auto id = shell::decode_arg<std::string>(call, "id");
         if (!id) return shell::fail(id.error());
         if (!valid_name(*id, 512)) return shell::fail(shell::argument_error(call.command, "id", "expected a device name"));
         auto plugin = plugin_of(app);
         if (!plugin) return shell::fail(plugin.error());
         return (*plugin)->select_device(*kind, *id);
       }},
  };
}

}  // namespace call_media
