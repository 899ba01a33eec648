/*
 * Keeps JSON-object key-value stores in memory, writes them to files under the app's data folder,
 * and exposes them to pages as numbered handles. Store guards its object with data_mutex_ for
 * every read and change, and with io_mutex_ for whole-file reload and save, taking io_mutex_
 * before data_mutex_. StorePlugin caches one Store per resolved file path, so repeated loads of a
 * path share one object, and gives each distinct store a rid. Page commands check their path,
 * place it under kPageFolder and call the same load, then save after each change when auto_save is
 * on.
 */
#include "plugins/store.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/json_depth.hpp"
#include "shell/app.hpp"

namespace shell::plugins {
namespace fs = std::filesystem;

namespace {

// 0600 for store files and 0700 for every folder that save secures.
constexpr auto kFileMode = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto kFolderMode = fs::perms::owner_all;

// Merges `file` over `defaults`.
Json layered(const Json& defaults, Json file) {
  // Shallow merge of top-level keys only: defaults {"a":1,"b":{"x":1}} under file {"b":{"y":2}}
  // give {"a":1,"b":{"y":2}}. Non-object defaults count as empty.
  Json out = defaults.is_object() ? defaults : Json::object();
  for (auto& [key, value] : file.items()) out[key] = std::move(value);
  return out;
}

// "20261215T022654Z": sorts by time and is safe in a file name.
std::string utc_stamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  // The format yields 16 characters plus the NUL for four-digit years, which fits the buffer.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

Result<fs::path> move_aside(const fs::path& file) {
  // For a.json this tries a.json.unreadable-<stamp>, then that name with -1, -2 and so on until
  // one is free, so two moves in the same second do not collide.
  const std::string base = file.string() + ".unreadable-" + utc_stamp();
  fs::path target = base;
  std::error_code ec;
  for (int n = 1; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
  // After the rename the original path is empty, so the open that follows in load_resolved sees a
  // missing file.
  fs::rename(file, target, ec);
  if (ec) return fail("failed to move " + file.string() + " aside: " + ec.message());
  return target;
}

}  // namespace

// ---------------------------------------------------------------------------------------------- Store

Result<Json> parse_store_file(const fs::path& path, std::string_view text) {
  // Nesting depth is checked on the raw text, so a deeply nested file is refused without being
  // parsed.
  if (!json_nesting_within(text))
    return fail("store file " + path.string() + " is nested too deeply; it was left as it is");
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return fail("store file " + path.string() + " is not valid JSON; it was left as it is");
  if (!parsed.is_object())
    return fail("store file " + path.string() + " does not hold a JSON object; it was left as it is");
  return parsed;
}

std::string render_store_file(const Json& data) {
  // Json objects keep their keys sorted, so every level comes out in lexicographic order.
  return data.dump(2, ' ', false, Json::error_handler_t::replace);
}

Store::Store(fs::path path, fs::path root, StoreOptions options, Json data)
    : path_(std::move(path)),
      root_(std::move(root)),
      defaults_(std::move(options.defaults)),
      auto_save_(options.auto_save),
      data_(std::move(data)) {}

Result<std::shared_ptr<Store>> Store::open(fs::path path, StoreOptions options, fs::path root) {
  // The result is an error, an empty optional for a missing file, or the text; a missing file
  // leaves just the defaults.
  auto text = read_file(path);
  if (!text) return fail(text.error());
  Json data = options.defaults.is_object() ? options.defaults : Json::object();
  if (*text) {
    auto parsed = parse_store_file(path, **text);
    if (!parsed) return fail(parsed.error());
    data = layered(data, std::move(*parsed));
  }
  // Without a root, save makes only the file's own folder owner-only.
  if (root.empty()) root = path.parent_path();
  // The constructor is private, so open is how a Store is made, and it comes as a shared_ptr.
  return std::shared_ptr<Store>(
      new Store(std::move(path), std::move(root), std::move(options), std::move(data)));
}

std::optional<Json> Store::get(std::string_view key) const {
  std::lock_guard lock(data_mutex_);
  // Returns a copy of the value, so no caller holds a reference into data_ after the lock is
  // released.
  if (auto it = data_.find(key); it != data_.end()) return *it;
  return std::nullopt;
}

void Store::set(const std::string& key, Json value) {
  std::lock_guard lock(data_mutex_);
  // Adds the key or replaces its value; nothing reaches disk until save.
  data_[key] = std::move(value);
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(data_mutex_);
  return data_.contains(key);
}

bool Store::remove(std::string_view key) {
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return false;
  data_.erase(it);
  return true;
}

void Store::clear() {
  std::lock_guard lock(data_mutex_);
  // clear leaves no entries at all, not even the defaults; reset below puts the defaults back.
  data_ = Json::object();
}

void Store::reset() {
  std::lock_guard lock(data_mutex_);
  data_ = defaults_.is_object() ? defaults_ : Json::object();
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(data_mutex_);
  std::vector<std::string> out;
  for (auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<Json> Store::values() const {
  std::lock_guard lock(data_mutex_);
  // Values come in key order, matching keys() position by position when no change falls between
  // the two calls.
  return {data_.begin(), data_.end()};
}

std::vector<std::pair<std::string, Json>> Store::entries() const {
  std::lock_guard lock(data_mutex_);
  std::vector<std::pair<std::string, Json>> out;
  for (auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

size_t Store::length() const {
  std::lock_guard lock(data_mutex_);
  return data_.size();
}

Json Store::snapshot() const {
  std::lock_guard lock(data_mutex_);
  return data_;
}

Status Store::reload(bool ignore_defaults) {
  // io_mutex_ is held through the read and the swap, so a save cannot write an older snapshot in
  // between. data_mutex_ is taken only for the final swap, so readers are not blocked during file
  // I/O.
  std::lock_guard io(io_mutex_);
  auto text = read_file(path_);
  if (!text) return fail(text.error());
  // A missing file gives an empty object, which becomes just the defaults unless ignore_defaults
  // is set.
  Json fresh = Json::object();
  if (*text) {
    auto parsed = parse_store_file(path_, **text);
    // A parse failure leaves the in-memory data untouched.
    if (!parsed) return fail(parsed.error());
    fresh = std::move(*parsed);
  }
  if (!ignore_defaults) fresh = layered(defaults_, std::move(fresh));
  std::lock_guard lock(data_mutex_);
  data_ = std::move(fresh);
  return {};
}

Status Store::save() {
  std::lock_guard io(io_mutex_);
  // The snapshot is taken while io_mutex_ is held, so a save that starts later always writes data
  // at least as new.
  std::string text = render_store_file(snapshot());
  // The folders hold session tokens: keep them and the file private to the user.
  if (auto dir = ensure_directory(root_, kFolderMode); !dir) return dir;
  // For root /data and path_ /data/page-stores/a/s.json, `below` is page-stores/a, and the loop
  // secures /data/page-stores and then /data/page-stores/a. A file outside the root gives a path
  // starting with "..", and a file directly in the root gives "."; both stop the loop at once.
  const fs::path below = path_.parent_path().lexically_relative(root_);
  fs::path dir = root_;
  for (const auto& part : below) {
    if (part == "." || part == "..") break;  // not below the root: only the root is ours to secure
    dir /= part;
    if (auto made = ensure_directory(dir, kFolderMode); !made) return made;
  }
  // The file is written last, after every folder on its way exists with the private mode.
  return write_file_atomic(path_, text, kFileMode);
}

// ---------------------------------------------------------------------------------------- StorePlugin

Result<fs::path> StorePlugin::resolve(const App& app, std::string_view path) const {
  const fs::path relative{std::string(path)};
  // Empty, absolute and NUL-containing paths are refused up front. The loop below refuses any ".",
  // ".." or empty part, so "a/../b", "./a" and "a/" all fail.
  bool inside = !path.empty() && relative.is_relative() && path.find('\0') == std::string_view::npos;
  for (const auto& part : relative) {
    if (part == ".." || part == "." || part.empty()) inside = false;
  }
  // Store paths come from pages too: never let one name a file outside the data folder.
  if (!inside) return fail("store path must be a relative path inside the data folder: " + std::string(path));
  // Joins the checked relative path onto the data folder.
  return app.data_dir() / relative;
}

Result<std::shared_ptr<Store>> StorePlugin::load_resolved(const App& app, const fs::path& file,
                                                          const StoreOptions& options, bool replacing) {
  std::lock_guard lock(mutex_);
  // A store already open for this file is returned as it is; the options of later loads are not
  // applied to it.
  if (auto it = stores_.find(file); it != stores_.end()) return it->second;
  auto opened = Store::open(file, options, app.data_dir());
  // Only load_replacing takes this branch, and only when the file exists as a regular file yet
  // failed to open.
  if (!opened && replacing) {
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      // Only unreadable content is moved aside; read errors (permissions, I/O) still fail.
      auto text = read_file(file);
      // The file is read again and must fail to parse. A read error, or a file that now parses,
      // skips the move, and the first error is returned below.
      if (text && *text && !parse_store_file(file, **text)) {
        auto moved = move_aside(file);
        if (!moved) return fail(moved.error());
        spdlog::warn("Moved unreadable store file {} aside to {}", file.string(), moved->string());
        // The file is gone now, so this open yields just the defaults, which are empty for
        // load_replacing.
        opened = Store::open(file, options, app.data_dir());
      }
    }
  }
  if (!opened) return fail(opened.error());
  // Only a successful open is cached, so a failed path is tried again on the next load.
  stores_.emplace(file, *opened);
  return *opened;
}

Result<std::shared_ptr<Store>> StorePlugin::load(const App& app, std::string_view path,
                                                 const StoreOptions& options) {
  auto file = resolve(app, path);
  if (!file) return fail(file.error());
  return load_resolved(app, *file, options, false);
}

Result<std::shared_ptr<Store>> StorePlugin::load_replacing(const App& app, std::string_view path) {
  auto file = resolve(app, path);
  if (!file) return fail(file.error());
  // Default options: no defaults and no auto-save.
  return load_resolved(app, *file, {}, true);
}

std::shared_ptr<Store> StorePlugin::get_store(const App& app, std::string_view path) const {
  auto file = resolve(app, path);
  // An invalid path gives null, the same as a store that is not open.
  if (!file) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = stores_.find(*file);
  return it == stores_.end() ? nullptr : it->second;
}

uint32_t StorePlugin::rid_for(const std::shared_ptr<Store>& store) {
  std::lock_guard lock(mutex_);
  // Linear search over the handles, so a store gets back the rid it was first given and repeated
  // loads do not grow the map.
  for (auto& [rid, known] : resources_)
    if (known == store) return rid;
  // rids start at 1 and only increase. resources_ holds a shared_ptr, which keeps each store alive
  // while it is mapped.
  uint32_t rid = next_rid_++;
  resources_.emplace(rid, store);
  return rid;
}

Result<std::shared_ptr<Store>> StorePlugin::by_rid(uint32_t rid) const {
  std::lock_guard lock(mutex_);
  if (auto it = resources_.find(rid); it != resources_.end()) return it->second;
  return fail("store not found: " + std::to_string(rid));
}

// ------------------------------------------------------------------------------------- page commands

namespace {

Result<StoreOptions> decode_options(const Invocation& call) {
  auto options = decode_arg<std::optional<Json>>(call, "options");
  if (!options) return fail(options.error());
  StoreOptions out;
  // Pages get auto_save on by default, unlike StoreOptions' default of false; only "autoSave":
  // false turns it off.
  out.auto_save = true;  // pages expect changes to persist unless they opt out
  if (!*options) return out;
  const Json& o = **options;
  if (!o.is_object()) return fail(argument_error(call.command, "options", "expected an object"));
  // A null defaults or autoSave counts as absent.
  if (auto d = o.find("defaults"); d != o.end() && !d->is_null()) {
    if (!d->is_object()) return fail(argument_error(call.command, "options", "defaults must be an object"));
    out.defaults = *d;
  }
  if (auto a = o.find("autoSave"); a != o.end() && !a->is_null()) {
    // A number is a debounce interval elsewhere; here every change is saved at once.
    if (a->is_boolean())
      out.auto_save = a->get<bool>();
    else if (a->is_number())
      out.auto_save = true;
    else
      return fail(argument_error(call.command, "options", "autoSave must be a boolean or a number"));
  }
  return out;
}

Status persist_if_auto(Store& store) { return store.auto_save() ? store.save() : Status{}; }

}  // namespace

Result<std::string> StorePlugin::page_path(const App& app, std::string_view path) const {
  if (auto checked = resolve(app, path); !checked) return fail(checked.error());
  // The page's own path is validated first, then prefixed, so "a/b.json" becomes
  // "page-stores/a/b.json" and a page cannot name a file outside that folder.
  return std::string(kPageFolder) + "/" + std::string(path);
}

void StorePlugin::register_commands(CommandTable& table) {
  // Commands addressing an open store by its handle: decode `rid` first, then run `body`.
  auto with_store = [this](auto body) {
    return [this, body](App& app, const Invocation& call) -> Result<Json> {
      auto rid = decode_arg<uint32_t>(call, "rid");
      if (!rid) return fail(rid.error());
      auto store = by_rid(*rid);
      if (!store) return fail(store.error());
      return body(app, call, **store);
    };
  };
  // Adds the "key" argument on top of with_store, so key commands receive both the store and the
  // key.
  auto with_key = [with_store](auto body) {
    return with_store([body](App& app, const Invocation& call, Store& store) -> Result<Json> {
      auto key = decode_arg<std::string>(call, "key");
      if (!key) return fail(key.error());
      return body(app, call, store, *key);
    });
  };

  table["load"] = [this](App& app, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    auto options = decode_options(call);
    if (!options) return fail(options.error());
    auto file = page_path(app, *path);
    if (!file) return fail(file.error());
    // load resolves the prefixed path again against the data folder.
    auto store = load(app, *file, *options);
    if (!store) return fail(store.error());
    // Later commands take this handle as their rid argument instead of the path.
    return rid_for(*store);
  };
  table["get_store"] = [this](App& app, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    auto file = page_path(app, *path);
    if (!file) return fail(file.error());
    auto store = get_store(app, *file);
    // A store not yet open answers null rather than being opened.
    if (!store) return nullptr;
    return rid_for(store);
  };
  table["get"] = with_key([](App&, const Invocation&, Store& store, const std::string& key) -> Result<Json> {
    auto value = store.get(key);
    // Answers [value, present], so a stored null ([null, true]) can be told apart from a missing
    // key ([null, false]).
    return Json::array({value.value_or(nullptr), value.has_value()});
  });
  table["set"] =
      with_key([](App&, const Invocation& call, Store& store, const std::string& key) -> Result<Json> {
        auto value = decode_arg<std::optional<Json>>(call, "value");
        if (!value) return fail(value.error());
        // A missing "value" argument stores null.
        store.set(key, value->value_or(nullptr));
        // The change stays in memory even when this save fails; the error only reports the failed
        // write.
        if (auto saved = persist_if_auto(store); !saved) return fail(saved.error());
        return nullptr;
      });
  table["has"] = with_key([](App&, const Invocation&, Store& store, const std::string& key) -> Result<Json> {
    return store.has(key);
  });
  table["delete"] =
      with_key([](App&, const Invocation&, Store& store, const std::string& key) -> Result<Json> {
        bool removed = store.remove(key);
        // Removing a missing key changes nothing, so the save is skipped and the answer is false.
        if (removed)
          if (auto saved = persist_if_auto(store); !saved) return fail(saved.error());
        return removed;
      });
  table["clear"] = with_store([](App&, const Invocation&, Store& store) -> Result<Json> {
    store.clear();
    if (auto saved = persist_if_auto(store); !saved) return fail(saved.error());
    return nullptr;
  });
  table["reset"] = with_store([](App&, const Invocation&, Store& store) -> Result<Json> {
    store.reset();
    if (auto saved = persist_if_auto(store); !saved) return fail(saved.error());
    return nullptr;
  });
  table["keys"] =
      with_store([](App&, const Invocation&, Store& store) -> Result<Json> { return store.keys(); });
  table["values"] =
      with_store([](App&, const Invocation&, Store& store) -> Result<Json> { return Json(store.values()); });
  table["entries"] = with_store([](App&, const Invocation&, Store& store) -> Result<Json> {
    Json out = Json::array();
    for (auto& [key, value] : store.entries()) out.push_back(Json::array({key, value}));
    return out;
  });
  table["length"] =
      with_store([](App&, const Invocation&, Store& store) -> Result<Json> { return store.length(); });
  table["reload"] = with_store([](App&, const Invocation& call, Store& store) -> Result<Json> {
    auto ignore = decode_arg<std::optional<bool>>(call, "ignoreDefaults");
    if (!ignore) return fail(ignore.error());
    // ignoreDefaults defaults to false, so reload layers the defaults back in.
    if (auto done = store.reload(ignore->value_or(false)); !done) return fail(done.error());
    return nullptr;
  });
  table["save"] = with_store([](App&, const Invocation&, Store& store) -> Result<Json> {
    // Saves regardless of auto_save; a page that set autoSave false writes through this command.
    if (auto saved = store.save(); !saved) return fail(saved.error());
    return nullptr;
  });
}

}  // namespace shell::plugins
