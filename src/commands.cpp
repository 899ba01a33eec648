/*
 * Keeps the signed-in accounts and the current session token in two store files reached through
 * the store plug-in, and serves them as host commands. Each table entry decodes its camelCase
 * arguments into an args struct, then calls the matching command function. Account commands take
 * one process-wide mutex, read the whole list through get_accounts_store, change it in memory
 * (add_account_to, remove_account_from or an in-place edit) and write it all back through
 * save_accounts_store. Session commands touch only the session file and take no lock. JSON
 * decoding goes through field<T>, which treats optional and required types differently, and
 * to_json writes the same shapes back.
 */
#include "commands.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "plugins/store.hpp"
#include "shell/app.hpp"

namespace commands {

using shell::fail;
using shell::Result;
using shell::Status;
using shell::plugins::Store;
using shell::plugins::StorePlugin;

namespace {

// ------------------------------------------------------------------------------------------ decoding

// Decodes obj[key] with the shell's argument decoders; a key whose type is not optional must be present.
template <class T>
Result<T> field(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  // A JSON null counts as absent. An optional key holding null therefore decodes to an empty
  // optional, and a required key holding null fails as missing.
  const bool absent = it == obj.end() || it->is_null();
  if constexpr (!shell::is_optional_v<T>) {
    // With where = "accounts[2]: " and key "userId", the error reads: accounts[2]: missing field
    // "userId".
    if (absent) return fail(where + "missing field \"" + key + "\"");
  } else {
    if (absent) return T{};
  }
  auto value = shell::ArgDecoder<T>::decode(*it);
  if (!value) return fail(where + "invalid field \"" + key + "\": " + value.error());
  return value;
}

Result<StoredAccount> decode_account_at(const Json& value, const std::string& where) {
  if (!value.is_object()) return fail(where + "expected a StoredAccount object");
  StoredAccount a;
  std::string error;
  // Once one key has failed, later calls return early, so the error reported names the first bad
  // key in the order of the calls below.
  auto take = [&]<class T>(T& out, const char* key) {
    if (!error.empty()) return;
    if (auto v = field<T>(value, key, where))
      out = std::move(*v);
    else
      error = v.error();
  };
  take(a.user_id, "userId");
  take(a.username, "username");
  take(a.display_name, "displayName");
  take(a.avatar_url, "avatarUrl");
  take(a.session_id, "sessionId");
  take(a.last_active, "lastActive");
  take(a.is_expired, "isExpired");
  if (!error.empty()) return fail(error);
  return a;
}

// ------------------------------------------------------------------------------------------- storage

// One read-change-save at a time, so concurrent account commands never drop each other's change.
std::mutex& accounts_mutex() {
  // A function-local static is initialised once, thread-safely, on first use, and is shared by
  // every account command.
  static std::mutex mutex;
  return mutex;
}

Result<StorePlugin*> store_plugin(shell::App& app) {
  auto* plugin = app.plugin<StorePlugin>();
  if (!plugin) return fail("the store plug-in is not installed");
  return plugin;
}

Result<std::shared_ptr<Store>> open_store(shell::App& app, const char* file) {
  auto plugin = store_plugin(app);
  if (!plugin) return fail(plugin.error());
  return (*plugin)->load(app, file);
}

// For commands that replace the whole value: an unreadable file is moved aside, not lost.
Result<std::shared_ptr<Store>> open_store_replacing(shell::App& app, const char* file) {
  auto plugin = store_plugin(app);
  if (!plugin) return fail(plugin.error());
  return (*plugin)->load_replacing(app, file);
}

StoredAccount* find_account(MultiAccountStore& store, const std::string& user_id) {
  // Returns the first entry with that id, compared byte for byte. The pointer points into the
  // vector, so any push_back or erase on the list invalidates it.
  auto it = std::ranges::find(store.accounts, user_id, &StoredAccount::user_id);
  return it == store.accounts.end() ? nullptr : &*it;
}

Status write_session(shell::App& app, const std::string& session_id) {
  // The value is overwritten, not read, so the replacing load keeps an unreadable session file
  // from blocking the write.
  auto store = open_store_replacing(app, kSessionFile);
  if (!store) return fail(store.error());
  (*store)->set(kSessionKey, session_id);
  return (*store)->save();
}

}  // namespace

// ---------------------------------------------------------------------------------------- JSON forms

Json to_json(const StoredAccount& a) {
  // Required fields are always written. An optional is written whenever it holds a value, so
  // is_expired = false still appears.
  Json out = {{"userId", a.user_id},
              {"username", a.username},
              {"sessionId", a.session_id},
              {"lastActive", a.last_active}};
  if (a.display_name) out["displayName"] = *a.display_name;
  if (a.avatar_url) out["avatarUrl"] = *a.avatar_url;
  if (a.is_expired) out["isExpired"] = *a.is_expired;
  return out;
}

Json to_json(const MultiAccountStore& store) {
  Json accounts = Json::array();
  for (const auto& a : store.accounts) accounts.push_back(to_json(a));
  return {{"accounts", std::move(accounts)},
          {"activeAccountId", store.active_account_id ? Json(*store.active_account_id) : Json(nullptr)},
          {"version", store.version}};
}

Result<StoredAccount> decode_stored_account(const Json& value) { return decode_account_at(value, ""); }

Result<MultiAccountStore> decode_multi_account_store(const Json& value) {
  if (!value.is_object()) return fail("expected a MultiAccountStore object");
  MultiAccountStore store;
  auto list = value.find("accounts");
  // "accounts" is required; a null there is reported as missing, like an absent key.
  if (list == value.end() || list->is_null()) return fail("missing field \"accounts\"");
  if (!list->is_array()) return fail("invalid field \"accounts\": expected an array");
  for (size_t i = 0; i < list->size(); ++i) {
    // Decoding stops at the first bad entry, and the index prefix places its error, e.g.
    // accounts[3]: missing field "username".
    auto account = decode_account_at((*list)[i], "accounts[" + std::to_string(i) + "]: ");
    if (!account) return fail(account.error());
    store.accounts.push_back(std::move(*account));
  }
  // activeAccountId is optional, and absent or null gives nullopt. version is required and must
  // decode as uint32_t.
  auto active = field<std::optional<std::string>>(value, "activeAccountId", "");
  if (!active) return fail(active.error());
  store.active_account_id = std::move(*active);
  auto version = field<uint32_t>(value, "version", "");
  if (!version) return fail(version.error());
  store.version = *version;
  return store;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------------------------------- account logic

void add_account_to(MultiAccountStore& store, StoredAccount account, int64_t now) {
  // Any last_active the caller sent is replaced by now.
  account.last_active = now;
  // The id is copied here because `account` is moved from below, in both branches.
  const std::string user_id = account.user_id;
  if (auto* existing = find_account(store, user_id)) {
    *existing = std::move(account);  // keeps its place in the list
  } else {
    auto& list = store.accounts;
    // With kMaxAccounts (10) entries and a new id, the list is sorted oldest first. The sort is
    // stable, so ties keep their order, and the new order is what gets saved.
    if (list.size() >= kMaxAccounts) {
      std::ranges::stable_sort(list, {}, &StoredAccount::last_active);
      // The oldest account that is not the active one makes room; the active one is kept.
      auto victim = std::ranges::find_if(list, [&](const StoredAccount& a) {
        return !store.active_account_id || a.user_id != *store.active_account_id;
      });
      // find_if reaches the end only when every entry carries the active id, and then the first
      // entry goes.
      list.erase(victim == list.end() ? list.begin() : victim);
    }
    list.push_back(std::move(account));
  }
  // An added or replaced account always becomes the active one.
  store.active_account_id = user_id;
}

void remove_account_from(MultiAccountStore& store, const std::string& user_id) {
  // Every entry with that id is removed. An unknown id changes nothing, though callers still save.
  std::erase_if(store.accounts, [&](const StoredAccount& a) { return a.user_id == user_id; });
  if (store.active_account_id == user_id) {
    // When the active account was removed, the first remaining entry becomes active, or none when
    // the list is empty. Removing another id leaves the active one as it was.
    store.active_account_id =
        store.accounts.empty() ? std::nullopt : std::optional<std::string>(store.accounts.front().user_id);
  }
}

// ------------------------------------------------------------------------------------------- storage

Result<MultiAccountStore> get_accounts_store(shell::App& app) {
  auto store = open_store(app, kAccountsFile);
  if (!store) return fail(store.error());
  auto value = (*store)->get(kAccountsKey);
  // A file without the key yields an empty store with version 1. A stored value that fails to
  // decode is an error, and set_accounts is the way past it.
  if (!value) return MultiAccountStore{};
  return decode_multi_account_store(*value);
}

Status save_accounts_store(shell::App& app, const MultiAccountStore& accounts) {
  auto store = open_store(app, kAccountsFile);
  if (!store) return fail(store.error());
  (*store)->set(kAccountsKey, to_json(accounts));
  return (*store)->save();
}

// ------------------------------------------------------------------------------------------ commands

std::expected<Json, std::string> get_session(shell::App& app) {
  auto store = open_store(app, kSessionFile);
  if (!store) return fail(store.error());
  auto value = (*store)->get(kSessionKey);
  // A missing key or a non-string value both answer null, not an error.
  if (value && value->is_string()) return *value;
  return nullptr;
}

std::expected<Json, std::string> set_session(shell::App& app, const SetSessionArgs& args) {
  if (auto saved = write_session(app, args.session_id); !saved) return fail(saved.error());
  return nullptr;
}

std::expected<Json, std::string> clear_session(shell::App& app) {
  // Uses the replacing load so that an unreadable session file can still be cleared.
  auto store = open_store_replacing(app, kSessionFile);
  if (!store) return fail(store.error());
  (*store)->remove(kSessionKey);
  if (auto saved = (*store)->save(); !saved) return fail(saved.error());
  return nullptr;
}

std::expected<Json, std::string> get_accounts(shell::App& app) {
  // Reading under the lock keeps this read from interleaving with another command's
  // read-change-save.
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  return to_json(*store);
}

std::expected<Json, std::string> set_accounts(shell::App& app, const SetAccountsArgs& args) {
  std::lock_guard lock(accounts_mutex());
  // The stored value is replaced, not read: this is how a user gets past an undecodable one.
  if (auto opened = open_store_replacing(app, kAccountsFile); !opened) return fail(opened.error());
  if (auto saved = save_accounts_store(app, args.accounts_data); !saved) return fail(saved.error());
  return nullptr;
}

std::expected<Json, std::string> add_account(shell::App& app, const AddAccountArgs& args) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  // Answers with the whole updated store, so the page needs no second read.
  add_account_to(*store, args.account, now_ms());
  if (auto saved = save_accounts_store(app, *store); !saved) return fail(saved.error());
  return to_json(*store);
}

std::expected<Json, std::string> remove_account(shell::App& app, const UserIdArgs& args) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  remove_account_from(*store, args.user_id);
  if (auto saved = save_accounts_store(app, *store); !saved) return fail(saved.error());
  return to_json(*store);
}

std::expected<Json, std::string> switch_account(shell::App& app, const UserIdArgs& args) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  auto* account = find_account(*store, args.user_id);
  // An unknown id answers null and changes neither file.
  if (!account) return nullptr;
  account->last_active = now_ms();
  store->active_account_id = account->user_id;
  // The id is copied so that the same value is both written to the session file and returned as
  // the command's answer.
  std::string session_id = account->session_id;
  if (auto saved = save_accounts_store(app, *store); !saved) return fail(saved.error());
  // The session file changes only after the account list is saved; a failure here leaves that saved.
  auto session = open_store(app, kSessionFile);
  if (!session) return fail(session.error());
  (*session)->set(kSessionKey, session_id);
  if (auto saved = (*session)->save(); !saved) return fail(saved.error());
  // The answer is the session id of the account just switched to.
  return session_id;
}

std::expected<Json, std::string> get_active_account(shell::App& app) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  if (!store->active_account_id) return nullptr;
  auto* account = find_account(*store, *store->active_account_id);
  // Also null when the active id names no entry in the list.
  if (!account) return nullptr;
  return to_json(*account);
}

std::expected<Json, std::string> mark_account_expired(shell::App& app, const UserIdArgs& args) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  // An unknown id leaves the list unchanged, but it is still saved and the command still answers
  // null.
  if (auto* account = find_account(*store, args.user_id)) account->is_expired = true;
  if (auto saved = save_accounts_store(app, *store); !saved) return fail(saved.error());
  return nullptr;
}

std::expected<Json, std::string> update_account_session(shell::App& app,
                                                        const UpdateAccountSessionArgs& args) {
  std::lock_guard lock(accounts_mutex());
  auto store = get_accounts_store(app);
  if (!store) return fail(store.error());
  // A new session clears the expiry mark and refreshes last_active. It changes neither the active
  // account nor the session file. An unknown id leaves the list unchanged.
  if (auto* account = find_account(*store, args.user_id)) {
    account->session_id = args.session_id;
    account->is_expired = false;
    account->last_active = now_ms();
  }
  if (auto saved = save_accounts_store(app, *store); !saved) return fail(saved.error());
  return nullptr;
}

// ----------------------------------------------------------------------------------------- the table

shell::CommandTable command_table() {
  using shell::decode_arg;
  using shell::Invocation;
  // Any argument that fails to decode returns its error before a store is opened.
  shell::CommandTable table;

  table["get_session"] = [](shell::App& app, const Invocation&) { return get_session(app); };
  table["set_session"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto session_id = decode_arg<std::string>(call, "sessionId");
    if (!session_id) return fail(session_id.error());
    return set_session(app, {std::move(*session_id)});
  };
  table["clear_session"] = [](shell::App& app, const Invocation&) { return clear_session(app); };
  table["get_accounts"] = [](shell::App& app, const Invocation&) { return get_accounts(app); };
  table["set_accounts"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto data = decode_arg<MultiAccountStore>(call, "accountsData");
    if (!data) return fail(data.error());
    return set_accounts(app, {std::move(*data)});
  };
  table["add_account"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto account = decode_arg<StoredAccount>(call, "account");
    if (!account) return fail(account.error());
    return add_account(app, {std::move(*account)});
  };
  table["remove_account"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto user_id = decode_arg<std::string>(call, "userId");
    if (!user_id) return fail(user_id.error());
    return remove_account(app, {std::move(*user_id)});
  };
  table["switch_account"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto user_id = decode_arg<std::string>(call, "userId");
    if (!user_id) return fail(user_id.error());
    return switch_account(app, {std::move(*user_id)});
  };
  table["get_active_account"] = [](shell::App& app, const Invocation&) { return get_active_account(app); };
  table["mark_account_expired"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto user_id = decode_arg<std::string>(call, "userId");
    if (!user_id) return fail(user_id.error());
    return mark_account_expired(app, {std::move(*user_id)});
  };
  table["update_account_session"] = [](shell::App& app, const Invocation& call) -> Result<Json> {
    auto user_id = decode_arg<std::string>(call, "userId");
    if (!user_id) return fail(user_id.error());
    auto session_id = decode_arg<std::string>(call, "sessionId");
    if (!session_id) return fail(session_id.error());
    return update_account_session(app, {std::move(*user_id), std::move(*session_id)});
  };
  return table;
}

}  // namespace commands
