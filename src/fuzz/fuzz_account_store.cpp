// The accounts file as it may be found on disk (corrupted, hand-edited, from another version):
// reading it never fails badly; what decodes survives a save unchanged; adding and removing
// accounts keeps the list bounded and the active account in it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands.hpp"
#include "plugins/store.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool has(const commands::MultiAccountStore& store, const std::string& id) {
  return std::ranges::any_of(store.accounts, [&](const auto& a) { return a.user_id == id; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace commands;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = shell::plugins::parse_store_file(kAccountsFile, text);
  if (!file) return 0;
  auto value = file->find(kAccountsKey);
  if (value == file->end()) return 0;
  // A lone account (the add_account argument) decodes from any object the same way.
  (void)decode_stored_account(*value);
  auto store = decode_multi_account_store(*value);
  if (!store) return 0;

  shell::Json saved = {{kAccountsKey, to_json(*store)}};
  auto reread = shell::plugins::parse_store_file(kAccountsFile, shell::plugins::render_store_file(saved));
  check(reread.has_value());
  auto again = decode_multi_account_store((*reread)[kAccountsKey]);
  check(again && *again == *store);

  if (store->accounts.empty()) return 0;
  auto changed = *store;
  StoredAccount fresh = store->accounts.front();
  fresh.user_id += "-new";
  add_account_to(changed, fresh, 42);
  check(changed.accounts.size() <= std::max(store->accounts.size(), kMaxAccounts));
  check(changed.active_account_id == fresh.user_id && has(changed, fresh.user_id));
  add_account_to(changed, store->accounts.back(), 43);
  check(changed.active_account_id == store->accounts.back().user_id);
  check(has(changed, store->accounts.back().user_id));
  remove_account_from(changed, fresh.user_id);
  check(!has(changed, fresh.user_id));
  remove_account_from(changed, *changed.active_account_id);
  check(!changed.active_account_id || has(changed, *changed.active_account_id));
  return 0;
}
