#pragma once
// Account and session commands: the signed-in accounts and the current session token, kept in two
// store files in the application data folder.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/commands.hpp"
#include "shell/result.hpp"

namespace shell {
class App;
}

namespace commands {

using shell::Json;

inline constexpr const char* kAccountsFile = ".qelt-accounts.json";
inline constexpr const char* kAccountsKey = "accounts_data";
inline constexpr const char* kSessionFile = ".qelt-session.json";
inline constexpr const char* kSessionKey = "session_id";
inline constexpr size_t kMaxAccounts = 10;

struct StoredAccount {
  std::string user_id;  // identity; compared byte for byte
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string session_id;
  int64_t last_active = 0;  // ms since the Unix epoch, UTC
  std::optional<bool> is_expired;
  friend bool operator==(const StoredAccount&, const StoredAccount&) = default;
};

struct MultiAccountStore {
  std::vector<StoredAccount> accounts;
  std::optional<std::string> active_account_id;
  uint32_t version = 1;
  friend bool operator==(const MultiAccountStore&, const MultiAccountStore&) = default;
};

// JSON forms. Absent optionals are left out, except `activeAccountId`, which is written as null.
Json to_json(const StoredAccount& account);
Json to_json(const MultiAccountStore& store);
// Required keys must be present with the right type; unknown keys are ignored.
shell::Result<StoredAccount> decode_stored_account(const Json& value);
shell::Result<MultiAccountStore> decode_multi_account_store(const Json& value);

// Current UTC time in whole milliseconds since the Unix epoch.
int64_t now_ms();

// The changes the account commands make, without any file access.
void add_account_to(MultiAccountStore& store, StoredAccount account, int64_t now);
void remove_account_from(MultiAccountStore& store, const std::string& user_id);

shell::Result<MultiAccountStore> get_accounts_store(shell::App& app);
shell::Status save_accounts_store(shell::App& app, const MultiAccountStore& store);

// Decoded arguments of each command.
struct SetSessionArgs {
  std::string session_id;
};
struct SetAccountsArgs {
  MultiAccountStore accounts_data;
};
struct AddAccountArgs {
  StoredAccount account;
};
struct UserIdArgs {
  std::string user_id;
};
struct UpdateAccountSessionArgs {
  std::string user_id;
  std::string session_id;
};

std::expected<Json, std::string> get_session(shell::App& app);
std::expected<Json, std::string> set_session(shell::App& app, const SetSessionArgs& args);
std::expected<Json, std::string> clear_session(shell::App& app);
std::expected<Json, std::string> get_accounts(shell::App& app);
std::expected<Json, std::string> set_accounts(shell::App& app, const SetAccountsArgs& args);
std::expected<Json, std::string> add_account(shell::App& app, const AddAccountArgs& args);
std::expected<Json, std::string> remove_account(shell::App& app, const UserIdArgs& args);
std::expected<Json, std::string> switch_account(shell::App& app, const UserIdArgs& args);
std::expected<Json, std::string> get_active_account(shell::App& app);
std::expected<Json, std::string> mark_account_expired(shell::App& app, const UserIdArgs& args);
std::expected<Json, std::string> update_account_session(shell::App& app,
                                                        const UpdateAccountSessionArgs& args);

// The eleven commands, each decoding its arguments before its body runs.
shell::CommandTable command_table();

}  // namespace commands

namespace shell {
template <>
struct ArgDecoder<commands::StoredAccount> {
  static Result<commands::StoredAccount> decode(const Json& v) { return commands::decode_stored_account(v); }
};
template <>
struct ArgDecoder<commands::MultiAccountStore> {
  static Result<commands::MultiAccountStore> decode(const Json& v) {
    return commands::decode_multi_account_store(v);
  }
};
}  // namespace shell
