#pragma once
// Key-value stores kept as JSON files in the application data folder. Each file holds one object,
// pretty-printed with two-space indentation and keys in lexicographic order, written atomically and
// readable by its owner only.
#include <cstdint>
#include <filesystem>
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

namespace shell {
class App;
}

namespace shell::plugins {

struct StoreOptions {
  Json defaults = Json::object();  // starting entries; file entries override them
  bool auto_save = false;          // page stores: save after every change
};

// One store file, held in memory between saves. Safe to use from any thread.
class Store {
 public:
  // Reads `path`; a missing file gives the defaults. A file that is not a JSON object is an error
  // naming the file, and the file is left as it is.
  // Folders from `root` (default: the file's folder) down to the file are made owner-only on save.
  static Result<std::shared_ptr<Store>> open(std::filesystem::path path, StoreOptions options = {},
                                             std::filesystem::path root = {});

  const std::filesystem::path& path() const { return path_; }
  bool auto_save() const { return auto_save_; }

  std::optional<Json> get(std::string_view key) const;
  void set(const std::string& key, Json value);
  bool has(std::string_view key) const;
  bool remove(std::string_view key);  // true when the key was there
  void clear();
  void reset();  // back to the defaults
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  size_t length() const;
  Json snapshot() const;

  // Replaces the memory copy with the file (plus defaults unless `ignore_defaults`).
  Status reload(bool ignore_defaults = false);
  // Writes the whole object now (atomic, mode 0600, the folder 0700).
  Status save();

 private:
  Store(std::filesystem::path path, std::filesystem::path root, StoreOptions options, Json data);

  const std::filesystem::path path_;
  const std::filesystem::path root_;
  const Json defaults_;
  const bool auto_save_;
  mutable std::mutex data_mutex_;
  Json data_;
  std::mutex io_mutex_;  // one save or reload at a time, so the file ends with the latest snapshot
};

// Parses a store file's text; errors name `path`.
Result<Json> parse_store_file(const std::filesystem::path& path, std::string_view text);
// The exact bytes a store file holds for `data`.
std::string render_store_file(const Json& data);

// The page's commands reach only the stores in their own folder of the data folder: never the host's
// account and session files, nor any other file the app keeps there.
class StorePlugin final : public Plugin {
 public:
  static constexpr std::string_view kPageFolder = "page-stores";

  std::string name() const override { return "store"; }
  void register_commands(CommandTable& table) override;

  // The open store for `path` (relative to the data folder), opening it on first use.
  Result<std::shared_ptr<Store>> load(const App& app, std::string_view path,
                                      const StoreOptions& options = {});
  // For callers about to replace the whole value: an unreadable file is first renamed aside (same
  // folder, a time suffix) so nothing is lost, and an empty store is returned.
  Result<std::shared_ptr<Store>> load_replacing(const App& app, std::string_view path);
  // The store for `path` if it is already open.
  std::shared_ptr<Store> get_store(const App& app, std::string_view path) const;

 private:
  Result<std::filesystem::path> resolve(const App& app, std::string_view path) const;
  // A page's store path, checked, as a path under kPageFolder.
  Result<std::string> page_path(const App& app, std::string_view path) const;
  Result<std::shared_ptr<Store>> load_resolved(const App& app, const std::filesystem::path& file,
                                               const StoreOptions& options, bool replacing);
  uint32_t rid_for(const std::shared_ptr<Store>& store);
  Result<std::shared_ptr<Store>> by_rid(uint32_t rid) const;

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
  std::map<uint32_t, std::shared_ptr<Store>> resources_;  // page handles
  uint32_t next_rid_ = 1;
};

}  // namespace shell::plugins
