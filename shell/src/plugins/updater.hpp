#pragma once
// Self-update: look up a JSON manifest at the configured endpoint, download the build for this
// target, check its Minisign signature against the configured key, and replace the running
// executable. Nothing that fails the signature check is ever written.
//
// Page protocol ("plugin:updater|<command>"):
//   check {}                  -> null, or {rid, currentVersion, version, date, body, rawJson}
//   download {rid}            -> null; progress as "updater://download-progress" events to the caller
//   install {rid}             -> null (after download)
//   download_and_install {rid}-> null
// Manifest: {"version", "notes", "pub_date", "platforms": {"<target>": {"url", "signature"}}}; the
// signature is the .minisig file's text, as is or base64-encoded. The download is the new executable.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
// then the trusted comment's global signature. The error says which check failed.
Status verify_minisign(std::string_view data, std::string_view signature, const MinisignKey& key);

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
  std::string name() const override { return "updater"; }
  void register_commands(CommandTable& table) override;

  Result<std::optional<UpdateInfo>> check(const App& app);
  // Downloads and verifies; `progress(downloaded, total)` with total 0 when unknown.
  Result<std::string> download(const App& app, const UpdateInfo& update,
                               const std::function<void(uint64_t, uint64_t)>& progress = {});
  // Replaces the executable with verified bytes, or says why this install cannot be updated here.
  Status install(const std::string& verified_bytes);

 private:
  struct Pending {
    UpdateInfo info;
    std::optional<std::string> bytes;  // verified download
  };
  Result<std::shared_ptr<Pending>> pending(uint32_t rid);

  UpdaterOptions options_;
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<Pending>> pending_;
  uint32_t next_rid_ = 1;
};

}  // namespace shell::plugins
