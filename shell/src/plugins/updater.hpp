#pragma once
// Self-update: look up a JSON manifest at the configured endpoint (https only), download the build for
// this target into a private file beside the executable, check its Minisign signature against the
// configured key and its trusted comment against this product, target and the offered version, and
// only then move it into the executable's place. Nothing older than or equal to the running version
// is installed.
//
// Page protocol ("plugin:updater|<command>"):
//   check {}                  -> null, or {rid, currentVersion, version, date, body, rawJson}
//   download {rid}            -> null; progress as "updater://download-progress" events to the caller
//   install {rid}             -> null (after download)
//   download_and_install {rid}-> null
//   cancel {rid}              -> null; a download under way (or about to start) answers "Update cancelled"
// Checks and downloads run on threads of the updater's own and answer when done: a slow update server
// never holds a command worker. Quitting the app cancels them.
// Manifest: {"version", "notes", "pub_date", "platforms": {"<target>": {"url", "signature"}}}; the
// signature is the .minisig file's text, as is or base64-encoded, its trusted comment
// "product:<identifier> target:<target> version:<version>" (see `parse_trusted_comment`). The download
// is the new executable.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/plugin.hpp"
#include "shell/result.hpp"

namespace shell::plugins {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Accepts the public key file's text, that text base64-encoded (the app's setting), or the bare
// base64 key line.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// Checks `data` against a .minisig file's text: prehashed ("ED", BLAKE2b-512) or legacy ("Ed"),
// then the trusted comment's global signature, and answers the trusted comment. The error says which
// check failed.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature,
                                    const MinisignKey& key);
// The same for a file, read in pieces.
Result<std::string> verify_minisign_file(const std::filesystem::path& file, std::string_view signature,
                                         const MinisignKey& key);

// What a release's trusted comment binds the signed file to: fields "product:<identifier>",
// "target:<target>" and "version:<version>", separated by spaces or tabs among any others
// (minisign's own "timestamp:" and "file:" for instance).
struct SignedRelease {
  std::string product, target, version;
};
Result<SignedRelease> parse_trusted_comment(std::string_view comment);

// Updates travel over https only; plain http to a loopback address when `allow_loopback_http`
// (development builds, whose local platform has no certificate).
Status check_update_url(std::string_view url, bool allow_loopback_http);

// Semantic versions ("1.2.3", "v1.2.3-beta.1+build"): <0, 0 or >0; an error names a malformed one.
Result<int> compare_versions(std::string_view a, std::string_view b);

// "linux-x86_64", "linux-aarch64", …
std::string default_update_target();
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view version);

struct UpdaterOptions {
  std::string target = default_update_target();
  std::filesystem::path executable;  // the file an install replaces; empty: the running executable
  // Overrides of the app's plug-in configuration ("updater" → {"endpoints": [...], "pubkey": "..."}).
  std::optional<std::vector<std::string>> endpoints;
  std::optional<std::string> pubkey;
  std::optional<std::string> current_version;  // default: the app's version
  // Default: the configuration's "allowLoopbackHttp" (set in development builds only).
  std::optional<bool> allow_loopback_http;
};

// A verified download waiting beside the executable, readable by its owner only; removed unless
// installed.
struct StagedUpdate {
  std::filesystem::path path;
  StagedUpdate() = default;
  StagedUpdate(const StagedUpdate&) = delete;
  StagedUpdate& operator=(const StagedUpdate&) = delete;
  ~StagedUpdate();
};

struct UpdateInfo {
  std::string current_version, version, date, notes, url, signature;
  Json raw;
};

// A manifest is a JSON object with a string "version".
bool is_update_manifest(const Json& manifest);
// What a manifest offers `target` when `current` is running: nothing when it is not newer.
Result<std::optional<UpdateInfo>> update_from_manifest(const Json& manifest, std::string_view current,
                                                       std::string_view target);

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options = {});
  ~UpdaterPlugin() override;
  std::string name() const override { return "updater"; }
  void register_commands(CommandTable& table) override;
  void on_exit(App& app) override;

  Result<std::optional<UpdateInfo>> check(const App& app);
  // Downloads into a private file and verifies it: the signature, then the product, target and version
  // its trusted comment names. `progress(downloaded, total)` with total 0 when unknown. Setting `cancel`
  // ends the transfer soon after.
  Result<std::shared_ptr<StagedUpdate>> download(const App& app, const UpdateInfo& update,
                                                 const std::function<void(uint64_t, uint64_t)>& progress = {},
                                                 const std::atomic<bool>* cancel = nullptr);
  // Puts a verified download in the executable's place, or says why this install cannot be updated here.
  Status install(StagedUpdate& staged);

 private:
  struct Pending {
    UpdateInfo info;
    std::mutex busy;                       // one download or install of it at a time
    std::shared_ptr<StagedUpdate> staged;  // verified download
    std::atomic<int> downloads{0};  // asked for and not yet answered
    std::atomic<bool> cancelled{false};
  };
  Result<std::shared_ptr<Pending>> pending(uint32_t rid);
  bool allows_loopback_http(const App& app) const;
  std::string current_version(const App& app) const;
  Status can_replace() const;
  // Runs `job` on a thread of its own; finished threads are collected as new ones start.
  void run_job(std::function<void()> job);
  void stop_jobs();

  UpdaterOptions options_;
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<Pending>> pending_;
  uint32_t next_rid_ = 1;

  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex jobs_mutex_;
  std::vector<Job> jobs_;
  std::atomic<bool> stopping_{false};  // the app is quitting: every transfer ends
};

}  // namespace shell::plugins
