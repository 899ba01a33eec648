/*
 * Runs the account and session commands through an app built on the in-memory backend with the
 * store plug-in, against a temporary data folder, and checks both the JSON answers and the files
 * written there. Host builds the app so the main window is granted, and dispatched to, every
 * command in command_table. Tests reach commands by name through call or ok, then inspect the
 * results and the files under the data folder. CommandsTest gives each test a fresh temporary
 * directory, so no store state carries over between tests. Two tests build the store or their own
 * Host directly: the pure eviction table and the restart test.
 */
#include "commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "plugins/store.hpp"
#include "shell/builder.hpp"
#include "file_fixtures.hpp"
#include "shell/mock_backend.hpp"

namespace commands {
namespace {
namespace fs = std::filesystem;
using shell::Result;
using ::testing::HasSubstr;

using shell::testing::mode_of;
using shell::testing::slurp;
using shell::testing::spit;
using shell::testing::TempDir;

// Builds the argument shape the account commands take, deriving username and sessionId from the
// id. For example, account("7") gives username "user-7", sessionId "sess-7" and lastActive 1000.
Json account(const std::string& id, int64_t last_active = 1000) {
  return {
      {"userId", id}, {"username", "user-" + id}, {"sessionId", "sess-" + id}, {"lastActive", last_active}};
}

// The host on the in-memory backend: store plug-in plus the account and session commands.
struct Host {
  fs::path dir;
  std::unique_ptr<shell::App> app;

  // Uses one main window and a single grant_all capability over main for every command in
  // command_table. The same table is the invoke handler, so what is granted and what can be
  // dispatched agree. The data folder is only named here, not created:
  // BadArgumentsFailBeforeAnyFileIsTouched relies on it not existing until a command writes.
  explicit Host(fs::path data_dir) : dir(std::move(data_dir)) {
    shell::Context context;
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    context.windows = {main};
    context.capabilities = {shell::grant_all("host", {"main"}, command_table())};
    app = shell::Builder(shell::make_mock_backend())
              .plugin(std::make_unique<shell::plugins::StorePlugin>())
              .invoke_handler(command_table())
              .data_dir(dir)
              .build(context);
  }

  // Invokes as if from the main window and returns the Result untouched, so tests can inspect
  // failures.
  Result<Json> call(const std::string& command, Json args = Json::object()) {
    return app->invoke_sync({command, "main", std::move(args)});
  }
  // A failed command is recorded as a non-fatal failure naming the command and its error. It then
  // yields the string "<failed>", so the test keeps running and later comparisons fail visibly
  // instead of crashing.
  Json ok(const std::string& command, Json args = Json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json("<failed>"));
  }
  fs::path accounts_file() const { return dir / kAccountsFile; }
  fs::path session_file() const { return dir / kSessionFile; }
};

struct CommandsTest : ::testing::Test {
  TempDir tmp;
  // tmp is declared before host, so the temporary folder exists before Host uses it and is
  // destroyed only after host is gone.
  Host host{tmp.path / "org.qelt.desktop"};
};

// Reading on first start returns the defaults (no accounts, null active id, version 1) and a null
// session without creating either file.
TEST_F(CommandsTest, FirstStartReadsDefaultsWithoutWritingFiles) {
  EXPECT_EQ(host.ok("get_accounts"),
            (Json{{"accounts", Json::array()}, {"activeAccountId", nullptr}, {"version", 1}}));
  EXPECT_EQ(host.ok("get_session"), nullptr);
  EXPECT_EQ(host.ok("get_active_account"), nullptr);
  EXPECT_FALSE(fs::exists(host.accounts_file()));
  EXPECT_FALSE(fs::exists(host.session_file()));
}

// Drives add_account_to directly on an in-memory store. The result is sorted by lastActive, the
// oldest account that is not the active one is evicted, and the new account goes last. For "active
// is the oldest" the sorted list is b10 d20 f30 h40 a50 g60 e70 i80 c90 j100. Active b stays, d is
// dropped, and N is appended: "bfhageicjN".
TEST(AddAccount, EvictsTheOldestInactiveAccountBeyondTen) {
  auto ids = [](const MultiAccountStore& s) {
    std::string out;
    for (auto& a : s.accounts) out += a.user_id;
    return out;
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> stored;  // user id, lastActive
    std::optional<std::string> active;
    std::string want;  // ids after adding "N", in order
  };
  // Ten accounts a..j; lastActive decides the order, ties keep their stored order.
  std::vector<std::pair<std::string, int64_t>> shuffled = {{"a", 50}, {"b", 10}, {"c", 90}, {"d", 20},
                                                           {"e", 70}, {"f", 30}, {"g", 60}, {"h", 40},
                                                           {"i", 80}, {"j", 100}};
  std::vector<std::pair<std::string, int64_t>> ties = {{"a", 5}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 5},
                                                       {"f", 5}, {"g", 5}, {"h", 5}, {"i", 5}, {"j", 5}};
  // Ten identical ids that all match the active id, so no account is inactive; the expectation
  // still drops one to end at ten.
  std::vector<std::pair<std::string, int64_t>> all_same(10, {"x", 1});
  // In "active id not stored" an id matching nothing behaves like no active account, so b, the
  // oldest, is evicted. In "stable among equal times" the stable order is b c d a e f g h i j; c
  // is the first inactive account, so it goes.
  for (const auto& c : std::vector<Case>{
           {"active is the oldest", shuffled, "b", "bfhageicjN"},
           {"active is recent", shuffled, "c", "dfhageicjN"},
           {"no active account", shuffled, std::nullopt, "dfhageicjN"},
           {"active id not stored", shuffled, "zz", "dfhageicjN"},
           {"stable among equal times", ties, "b", "bdaefghijN"},
           {"every account is the active one", all_same, "x", "xxxxxxxxxN"},
       }) {
    SCOPED_TRACE(c.name);
    MultiAccountStore store;
    // Only the user id and lastActive vary; the other positional fields are fixed placeholders or
    // left empty.
    for (auto& [id, at] : c.stored) store.accounts.push_back({id, "u", {}, {}, "s", at, {}});
    store.active_account_id = c.active;
    // The 5000 passed here, not the 1 in the account, becomes the new account's lastActive, as
    // checked below.
    add_account_to(store, {"N", "new", {}, {}, "sN", 1, {}}, 5000);
    EXPECT_EQ(ids(store), c.want);
    EXPECT_EQ(store.active_account_id, "N");
    EXPECT_EQ(store.accounts.back().last_active, 5000);
  }
}

TEST_F(CommandsTest, EleventhAccountThroughTheDispatcher) {
  Json stored = Json::array();
  // lastActive runs from 100 for "0" down to 91 for "9". With "9" active, the eviction falls on
  // "8" at 92. The rest sort ascending, so the result is 9,7,…,0 and then new.
  for (int i = 0; i < 10; ++i) stored.push_back(account(std::to_string(i), 100 - i));  // "9" is the oldest
  host.ok("set_accounts",
          {{"accountsData", {{"accounts", stored}, {"activeAccountId", "9"}, {"version", 3}}}});

  const int64_t before = now_ms();
  Json saved = host.ok("add_account", {{"account", account("new")}});
  std::vector<std::string> order;
  for (auto& a : saved["accounts"]) order.push_back(a["userId"]);
  EXPECT_EQ(order, (std::vector<std::string>{"9", "7", "6", "5", "4", "3", "2", "1", "0", "new"}));
  EXPECT_EQ(saved["activeAccountId"], "new");
  // add_account keeps the stored version (3 here) rather than resetting it.
  EXPECT_EQ(saved["version"], 3) << "the given version is kept";
  // lastActive comes from the clock at the time of the add, so it is at least the time read just
  // before the call.
  EXPECT_GE(saved["accounts"].back()["lastActive"].get<int64_t>(), before);
  EXPECT_EQ(host.ok("get_accounts"), saved) << "the answer is what was saved";
}

// Re-adding an existing id replaces the whole entry with the argument: the expiry mark set by
// mark_account_expired is gone. The entry keeps its slot at index 0, gets a fresh lastActive above
// the 1 given, and becomes active.
TEST_F(CommandsTest, ReAddingKeepsPositionAndRefreshes) {
  host.ok("add_account", {{"account", account("a")}});
  host.ok("add_account", {{"account", account("b")}});
  host.ok("mark_account_expired", {{"userId", "a"}});

  Json again = account("a", 1);
  again["displayName"] = "Alice";
  again["sessionId"] = "fresh";
  Json saved = host.ok("add_account", {{"account", again}});
  ASSERT_EQ(saved["accounts"].size(), 2u);
  const Json& a = saved["accounts"][0];
  EXPECT_EQ(a["userId"], "a");
  EXPECT_EQ(a["displayName"], "Alice");
  EXPECT_EQ(a["sessionId"], "fresh");
  EXPECT_FALSE(a.contains("isExpired")) << "every field comes from the argument";
  EXPECT_GT(a["lastActive"].get<int64_t>(), 1);
  EXPECT_EQ(saved["activeAccountId"], "a");
}

TEST_F(CommandsTest, RemovingAccountsMovesTheActiveOne) {
  for (auto id : {"a", "b", "c"}) host.ok("add_account", {{"account", account(id)}});
  struct Case {
    std::string remove;
    Json want_active;
    size_t left;
  };
  // The cases run in sequence on one store, where c is active after the three adds. Removing b
  // leaves c active. Removing the active c moves activity to a, the only one left. Removing
  // "nobody" changes nothing. Removing a empties the list and nulls the active id.
  for (const auto& c :
       std::vector<Case>{{"b", "c", 2}, {"c", "a", 1}, {"nobody", "a", 1}, {"a", nullptr, 0}}) {
    SCOPED_TRACE(c.remove);
    Json saved = host.ok("remove_account", {{"userId", c.remove}});
    EXPECT_EQ(saved["activeAccountId"], c.want_active);
    EXPECT_EQ(saved["accounts"].size(), c.left);
  }
  // The null active id is written out explicitly rather than omitted from the file.
  EXPECT_THAT(slurp(host.accounts_file()), HasSubstr("\"activeAccountId\": null"));
}

TEST_F(CommandsTest, SwitchAccount) {
  host.ok("add_account", {{"account", account("a")}});
  host.ok("add_account", {{"account", account("b")}});
  host.ok("set_session", {{"sessionId", "sess-b"}});
  const std::string accounts_before = slurp(host.accounts_file());
  const std::string session_before = slurp(host.session_file());

  // An unknown id answers null and leaves both files byte-for-byte as they were.
  EXPECT_EQ(host.ok("switch_account", {{"userId", "unknown"}}), nullptr);
  EXPECT_EQ(slurp(host.accounts_file()), accounts_before);
  EXPECT_EQ(slurp(host.session_file()), session_before);

  // A known id answers with its sessionId, writes it as the current session and makes that account
  // active.
  EXPECT_EQ(host.ok("switch_account", {{"userId", "a"}}), "sess-a");
  EXPECT_EQ(host.ok("get_session"), "sess-a");
  EXPECT_EQ(host.ok("get_active_account")["userId"], "a");
}

TEST_F(CommandsTest, UpdateAccountSessionClearsExpiry) {
  host.ok("add_account", {{"account", account("a", 1)}});
  host.ok("set_session", {{"sessionId", "untouched"}});
  host.ok("mark_account_expired", {{"userId", "a"}});
  // mark_account_expired sets isExpired to true on the stored account.
  EXPECT_EQ(host.ok("get_active_account")["isExpired"], true);

  host.ok("update_account_session", {{"userId", "a"}, {"sessionId", "renewed"}});
  Json a = host.ok("get_active_account");
  // update_account_session writes isExpired as false (present, not dropped) along with the new
  // sessionId.
  EXPECT_EQ(a["isExpired"], false);
  EXPECT_EQ(a["sessionId"], "renewed");
  EXPECT_EQ(host.ok("get_session"), "untouched") << "the session file is not touched";
}

// Null and unknown keys in the argument are dropped. The file nests the store under
// "accounts_data", sorts keys alphabetically, indents by two spaces and has no trailing newline.
TEST_F(CommandsTest, WritesTheFileFormatWithoutAbsentKeys) {
  host.ok("add_account", {{"account",
                           {{"userId", "42"},
                            {"username", "ann"},
                            {"sessionId", "s"},
                            {"lastActive", 1},
                            {"displayName", nullptr},
                            {"unknownKey", "ignored"}}}});
  Json active = host.ok("get_active_account");
  for (auto key : {"displayName", "avatarUrl", "isExpired", "unknownKey"})
    EXPECT_FALSE(active.contains(key)) << key;

  const int64_t at = active["lastActive"];
  EXPECT_EQ(
      slurp(host.accounts_file()),
      "{\n  \"accounts_data\": {\n    \"accounts\": [\n      {\n        \"lastActive\": " +
          std::to_string(at) +
          ",\n        \"sessionId\": \"s\",\n        \"userId\": \"42\",\n        \"username\": \"ann\"\n"
          "      }\n    ],\n    \"activeAccountId\": \"42\",\n    \"version\": 1\n  }\n}");
}

TEST_F(CommandsTest, BadArgumentsFailBeforeAnyFileIsTouched) {
  Json store = {{"accounts", Json::array()}, {"activeAccountId", nullptr}, {"version", 1}};
  // A discarded value means "erase this key", so one helper builds both missing-field and
  // wrong-value cases.
  auto with = [](Json j, const std::string& key, const Json& value) {
    if (value.is_discarded())
      j.erase(key);
    else
      j[key] = value;
    return j;
  };
  Json drop = Json::value_t::discarded;
  struct Case {
    std::string command;
    Json args;
    std::string mentions;
  };
  // Each failure must name both the offending field and the command. The version must be a
  // non-negative integer: 4294967296, one above the largest 32-bit unsigned value, is refused
  // alongside -1 and 1.5.
  for (const auto& c : std::vector<Case>{
           {"set_session", Json::object(), "sessionId"},
           {"set_session", {{"sessionId", 7}}, "sessionId"},
           {"remove_account", Json::object(), "userId"},
           {"update_account_session", {{"userId", "a"}}, "sessionId"},
           {"add_account", {{"account", with(account("a"), "lastActive", drop)}}, "lastActive"},
           {"add_account", {{"account", with(account("a"), "lastActive", 1.5)}}, "lastActive"},
           {"add_account", {{"account", with(account("a"), "isExpired", "yes")}}, "isExpired"},
           {"set_accounts", {{"accountsData", with(store, "version", -1)}}, "version"},
           {"set_accounts", {{"accountsData", with(store, "version", 1.5)}}, "version"},
           {"set_accounts", {{"accountsData", with(store, "version", 4294967296)}}, "version"},
           {"set_accounts", {{"accountsData", with(store, "accounts", drop)}}, "accounts"},
           {"set_accounts",
            {{"accountsData", with(store, "accounts", Json::array({Json{{"userId", "a"}}}))}},
            "username"},
       }) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto answer = host.call(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr(c.mentions));
    EXPECT_THAT(answer.error(), HasSubstr(c.command));
  }
  // Validation happens before any write, so the data folder itself is never created.
  EXPECT_FALSE(fs::exists(host.dir)) << "no file (nor the folder) was created";
}

// Accounts are a truncated document and the session is not JSON. Reads and read-modify commands
// fail with the accounts path in the error, and the files are left as they were. Commands that
// replace a whole file (set_accounts, clear_session) succeed and keep the old bytes in a side file
// whose name contains ".unreadable-".
TEST_F(CommandsTest, UnreadableFilesFailReadsAndAreMovedAsideByReplacingCommands) {
  fs::create_directories(host.dir);
  spit(host.accounts_file(), "{\"accounts_data\": ");
  spit(host.session_file(), "not json");

  for (auto command : {"get_accounts", "add_account", "switch_account", "get_active_account"}) {
    SCOPED_TRACE(command);
    // One argument object carries both account and userId, so the same call suits every command in
    // the loop.
    auto answer = host.call(command, {{"account", account("a")}, {"userId", "a"}});
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr(host.accounts_file().string()));
  }
  auto session = host.call("get_session");
  ASSERT_FALSE(session);
  EXPECT_THAT(session.error(), HasSubstr(host.session_file().string()));
  EXPECT_EQ(slurp(host.accounts_file()), "{\"accounts_data\": ");
  EXPECT_EQ(slurp(host.session_file()), "not json");

  // activeAccountId is omitted here, and set_accounts still accepts it.
  host.ok("set_accounts", {{"accountsData", {{"accounts", Json::array()}, {"version", 1}}}});
  host.ok("clear_session");
  EXPECT_EQ(host.ok("get_session"), nullptr);
  EXPECT_EQ(host.ok("get_accounts")["accounts"], Json::array());

  std::vector<std::string> kept;
  for (auto& entry : fs::directory_iterator(host.dir))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos)
      kept.push_back(slurp(entry.path()));
  // Sorted because directory iteration order is unspecified.
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"not json", "{\"accounts_data\": "}));
}

// A file that parses but lacks "version" fails account commands with the decode error alone.
// Session commands are unaffected. set_accounts then replaces only the accounts_data member,
// leaving other top-level keys in place.
TEST_F(CommandsTest, UndecodableAccountsBlockAccountCommandsUntilReplaced) {
  fs::create_directories(host.dir);
  spit(host.accounts_file(), R"({"accounts_data": {"accounts": []}, "other": 1})");
  for (auto command : {"get_accounts", "remove_account", "mark_account_expired"}) {
    SCOPED_TRACE(command);
    auto answer = host.call(command, {{"userId", "a"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "missing field \"version\"");
  }
  host.ok("set_session", {{"sessionId", "still works"}});
  host.ok("set_accounts", {{"accountsData", {{"accounts", Json::array()}, {"version", 2}}}});
  EXPECT_EQ(host.ok("get_accounts")["version"], 2);
  EXPECT_THAT(slurp(host.accounts_file()), HasSubstr("\"other\": 1")) << "other keys of a readable file stay";
}

// Each round resets to an empty list and issues ten asynchronous adds without waiting in between.
// A lost read-modify-write would leave fewer than ten accounts.
TEST_F(CommandsTest, ConcurrentAddsAllLand) {
  // Each round races ten adds on a fresh list; a lost update shows as a missing account.
  constexpr int kRounds = 60, kCount = 10;
  for (int round = 0; round < kRounds; ++round) {
    host.ok("set_accounts", {{"accountsData", {{"accounts", Json::array()}, {"version", 1}}}});
    std::vector<std::promise<Result<Json>>> answers(kCount);
    for (int i = 0; i < kCount; ++i) {
      // The callback captures answers by reference. This holds because every future is drained
      // below before the vector leaves scope.
      host.app->invoke({"add_account", "main", {{"account", account("user" + std::to_string(i))}}},
                       [&answers, i](Result<Json> r) { answers[i].set_value(std::move(r)); });
    }
    for (auto& answer : answers) {
      auto r = answer.get_future().get();
      ASSERT_TRUE(r) << r.error();
    }
    ASSERT_EQ(host.ok("get_accounts")["accounts"].size(), size_t{kCount}) << "round " << round;
  }
}

// Swaps the default logger for one writing into a string at trace level, so every message is
// captured. The torn session file also sends set_session down the unreadable-file path. The
// previous logger is restored before asserting; ok's failures are non-fatal, so the restore always
// runs.
TEST_F(CommandsTest, SessionIdsNeverReachTheLog) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture =
      std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  capture->set_level(spdlog::level::trace);
  spdlog::set_default_logger(capture);

  fs::create_directories(host.dir);
  spit(host.session_file(), "{torn");
  host.ok("set_session", {{"sessionId", "SECRET-1"}});
  Json a = account("a");
  a["sessionId"] = "SECRET-2";
  host.ok("add_account", {{"account", a}});
  host.ok("switch_account", {{"userId", "a"}});
  host.ok("update_account_session", {{"userId", "a"}, {"sessionId", "SECRET-3"}});
  host.ok("clear_session");
  spdlog::set_default_logger(previous);

  EXPECT_THAT(log.str(), ::testing::Not(HasSubstr("SECRET")));
}

// The page's path: IPC from the main window's top frame, then a restart on the same data folder.
TEST(SessionAcrossRestart, SetFromThePageSurvivesARestart) {
  TempDir tmp;
  const fs::path dir = tmp.path / "org.qelt.desktop";
  {
    Host host(dir);
    // The cast holds because Host always builds on make_mock_backend.
    auto* mock = static_cast<shell::MockBackend*>(&host.app->backend());
    shell::MockRunner runner(*host.app);
    ASSERT_TRUE(runner.ready()) << runner.ready_error();
    std::promise<shell::HttpResponse> answer;
    shell::IpcRequest request{"main", "app://localhost", "set_session", R"({"sessionId":"from-the-page"})",
                              host.app->invoke_key("main")};
    // The request is posted to the backend's own thread, and the answer comes back through the
    // promise.
    mock->post([&] {
      host.app->handle_ipc(std::move(request),
                           [&](shell::HttpResponse r) { answer.set_value(std::move(r)); });
    });
    auto response = answer.get_future().get();
    EXPECT_EQ(response.status, 200) << response.body;
    host.app->exit(0);
  }
  Host again(dir);
  EXPECT_EQ(again.ok("get_session"), "from-the-page");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / kSessionFile), 0600u);
  again.ok("add_account", {{"account", account("a")}});
  EXPECT_EQ(mode_of(dir / kAccountsFile), 0600u);
}

}  // namespace
}  // namespace commands
