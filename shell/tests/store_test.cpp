/*
 * Tests the key-value store directly (file format, defaults, reload, unreadable files), the atomic
 * file write against a killed writer, and the store plug-in's page commands through the
 * dispatcher. Store::open returns a Result holding a pointer to the store. StoreApp grants every
 * store: command to the main window and points the plug-in at a data folder that does not exist
 * yet. Page loads land under kPageFolder inside that folder, while the host's own load reaches the
 * data folder itself, which is what keeps pages away from host files.
 */
#include "plugins/store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/atomic_file.hpp"
#include "file_fixtures.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;

using shell::testing::mode_of;
using shell::testing::slurp;
using shell::testing::spit;
using shell::testing::TempDir;

// Returns file names only, sorted, so folder contents can be compared with a fixed vector whatever
// the directory order.
std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
  std::ranges::sort(out);
  return out;
}

TEST(StoreFile, SavesSortedTwoSpaceJsonOwnerOnly) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  auto store = Store::open(dir / "s.json");
  ASSERT_TRUE(store) << store.error();
  (*store)->set("zeta", Json{{"b", 1}, {"a", Json::array({true, nullptr})}});
  (*store)->set("alpha", "x");
  ASSERT_TRUE((*store)->save());
  // Keys come out sorted (alpha before zeta, a before b) with two-space indentation and no
  // trailing newline.
  EXPECT_EQ(slurp(dir / "s.json"),
            "{\n  \"alpha\": \"x\",\n  \"zeta\": {\n    \"a\": [\n      true,\n      null\n    ],\n"
            "    \"b\": 1\n  }\n}");
  // The file is owner read/write only, and the folder, created by save, is owner-only too.
  EXPECT_EQ(mode_of(dir / "s.json"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(listing(dir), std::vector<fs::path>{"s.json"}) << "no temporary file left behind";
}

TEST(StoreFile, DefaultsResetAndReload) {
  TempDir tmp;
  const fs::path file = tmp.path / "s.json";
  spit(file, R"({"kept": 2, "theme": "dark"})");
  // Defaults fill only keys the file lacks: theme stays dark from the file, volume comes from the
  // defaults and kept is preserved.
  auto store = Store::open(file, {.defaults = {{"theme", "light"}, {"volume", 5}}});
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ((*store)->snapshot(), (Json{{"kept", 2}, {"theme", "dark"}, {"volume", 5}}));

  (*store)->reset();
  // reset drops every key and leaves only the defaults.
  EXPECT_EQ((*store)->snapshot(), (Json{{"theme", "light"}, {"volume", 5}}));
  // With ignore_defaults the reload gives exactly the file's contents, so volume is gone.
  ASSERT_TRUE((*store)->reload(/*ignore_defaults=*/true));
  EXPECT_EQ((*store)->snapshot(), (Json{{"kept", 2}, {"theme", "dark"}}));

  EXPECT_TRUE((*store)->remove("kept"));
  // Removing the same key twice reports false the second time.
  EXPECT_FALSE((*store)->remove("kept"));
  EXPECT_EQ((*store)->keys(), (std::vector<std::string>{"theme"}));
  (*store)->clear();
  EXPECT_EQ((*store)->length(), 0u);
}

TEST(StoreFile, UnreadableFileFailsNamingItAndStaysUntouched) {
  // A balanced but very deeply nested document; open must return an error for it like for the
  // other bad inputs.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const std::string& text :
       std::vector<std::string>{"{not json", "[1, 2]", "", "\"just a string\"", deep}) {
    SCOPED_TRACE(text.substr(0, 40));
    TempDir tmp;
    const fs::path file = tmp.path / "s.json";
    spit(file, text);
    auto store = Store::open(file);
    ASSERT_FALSE(store);
    // The error names the file, and the next check shows the file left byte-for-byte as it was.
    EXPECT_NE(store.error().find(file.string()), std::string::npos) << store.error();
    EXPECT_EQ(slurp(file), text);
  }
}

TEST(AtomicFile, AKilledWriterLeavesTheOldFileOrTheNewOne) {
  TempDir tmp;
  const fs::path file = tmp.path / "state.json";
  // Large values widen the window in which a kill lands mid-write.
  const std::string a = render_store_file(Json{{"v", std::string(256 * 1024, 'a')}});
  // The two versions differ in every value byte, so any mix of a and b matches neither.
  const std::string b = render_store_file(Json{{"v", std::string(256 * 1024, 'b')}});
  ASSERT_TRUE(write_file_atomic(file, a));

  // A fixed seed keeps the kill timings the same on each run.
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes b, a, b, ... forever; it ends only by the kill, or by exit 3 if a write
      // fails, which the WIFSIGNALED check tells apart.
      for (int i = 0;; ++i) {
        if (!write_file_atomic(file, i % 2 ? a : b)) ::_exit(3);
      }
    }
    // Kills after 500 to 20499 microseconds, landing at varying points in a write.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;

    const std::string now = slurp(file);
    // After any kill the file must equal one whole version, never a torn mix.
    ASSERT_TRUE(now == a || now == b) << "torn file after round " << round << " (" << now.size() << " bytes)";
    ASSERT_FALSE(Json::parse(now, nullptr, false).is_discarded());
  }
}

// ------------------------------------------------------------------------------ through the dispatcher

struct StoreApp {
  TempDir tmp;
  // Members initialise in declaration order, so tmp exists before dir is derived from it.
  fs::path dir = tmp.path / "data";  // made by the plug-in on the first save
  std::unique_ptr<App> app;
  StorePlugin* plugin = nullptr;

  StoreApp() {
    Context context;
    Capability grant{"main-capability", {"main"}, {}};
    for (const char* c : {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys",
                          "values", "entries", "length", "reload", "save"})
      grant.permissions.insert(std::string("store:") + c);
    context.capabilities.push_back(grant);
    // data_dir sets the folder the plug-in resolves store paths against.
    app = Builder(make_mock_backend()).plugin(std::make_unique<StorePlugin>()).data_dir(dir).build(context);
    // Kept so tests can call the host-side load and load_replacing directly.
    plugin = app->plugin<StorePlugin>();
  }

  // The window defaults to main, the only label granted.
  Result<Json> call(const std::string& command, Json args = Json::object(), std::string window = "main") {
    return app->invoke_sync({"plugin:store|" + command, std::move(window), std::move(args)});
  }
};

TEST(StorePlugin, PageCommandsWorkOnOneStore) {
  StoreApp s;
  // load returns a resource id (rid) the other commands take; get_store with the same path returns
  // that rid, and a path never loaded gives null.
  auto rid = s.call("load", {{"path", "prefs.json"}, {"options", {{"defaults", {{"volume", 5}}}}}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(s.call("get_store", {{"path", "prefs.json"}}).value(), *rid);
  EXPECT_EQ(s.call("get_store", {{"path", "other.json"}}).value(), nullptr);

  ASSERT_TRUE(s.call("set", {{"rid", *rid}, {"key", "theme"}, {"value", "dark"}}));
  struct Case {
    std::string command;
    Json args;
    Json want;
  };
  // get answers a [value, found] pair; keys, values and entries follow key order, and volume
  // counts as present through the defaults.
  for (auto& [command, args, want] : std::vector<Case>{
           {"get", {{"key", "theme"}}, Json::array({"dark", true})},
           {"get", {{"key", "nothing"}}, Json::array({nullptr, false})},
           {"has", {{"key", "volume"}}, true},
           {"keys", {}, Json::array({"theme", "volume"})},
           {"values", {}, Json::array({"dark", 5})},
           {"entries", {}, Json::array({Json::array({"theme", "dark"}), Json::array({"volume", 5})})},
           {"length", {}, 2},
           {"delete", {{"key", "volume"}}, true},
           {"delete", {{"key", "volume"}}, false},
       }) {
    SCOPED_TRACE(command + " " + args.dump());
    // rid is added here because it is only known after load.
    args["rid"] = *rid;
    auto got = s.call(command, args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want);
  }
  // Page stores save on every change, in the pages' own folder.
  const fs::path pages = s.dir / StorePlugin::kPageFolder;
  EXPECT_EQ(Json::parse(slurp(pages / "prefs.json")), (Json{{"theme", "dark"}}));
  ASSERT_TRUE(s.call("reset", {{"rid", *rid}}));
  // After reset the file holds just the defaults, so reset also wrote the file.
  EXPECT_EQ(Json::parse(slurp(pages / "prefs.json")), (Json{{"volume", 5}}));

  // A nested relative path creates its intermediate folder, owner-only like the others.
  auto nested = s.call("load", {{"path", "more/deep.json"}});
  ASSERT_TRUE(nested) << nested.error();
  ASSERT_TRUE(s.call("set", {{"rid", *nested}, {"key", "k"}, {"value", nullptr}}));
  EXPECT_EQ(Json::parse(slurp(pages / "more/deep.json")), (Json{{"k", nullptr}}));
  for (const auto& folder : {s.dir, pages, pages / "more"}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
}

TEST(StorePlugin, PagesCannotReachTheHostsFiles) {
  StoreApp s;
  // The host keeps the session beside the page stores' folder.
  auto host_store = s.plugin->load(*s.app, ".qelt-session.json");
  ASSERT_TRUE(host_store) << host_store.error();
  (*host_store)->set("session_id", "secret");
  ASSERT_TRUE((*host_store)->save());
  spit(s.dir / "window-state.json", "{}");

  for (std::string path : {".qelt-session.json", ".qelt-accounts.json", "window-state.json"}) {
    SCOPED_TRACE(path);
    // A page naming a host path gets its own store under kPageFolder: get_store finds nothing,
    // load gives an empty store and writes go to the page's copy.
    EXPECT_EQ(s.call("get_store", {{"path", path}}).value(), nullptr) << "the host's open store is not the page's";
    auto rid = s.call("load", {{"path", path}});
    ASSERT_TRUE(rid) << rid.error();
    EXPECT_EQ(s.call("length", {{"rid", *rid}}).value(), 0) << "a fresh store of the page's own";
    ASSERT_TRUE(s.call("set", {{"rid", *rid}, {"key", "session_id"}, {"value", "planted"}}));
  }
  // Host memory, the host file and the other host file are unchanged, and no file appeared in the
  // data folder for the name the page used.
  EXPECT_EQ((*host_store)->get("session_id"), Json("secret"));
  EXPECT_EQ(Json::parse(slurp(s.dir / ".qelt-session.json")), (Json{{"session_id", "secret"}}));
  EXPECT_EQ(slurp(s.dir / "window-state.json"), "{}");
  EXPECT_FALSE(fs::exists(s.dir / ".qelt-accounts.json"));
}

TEST(StorePlugin, RefusesPathsOutsideTheDataFolderAndUnknownHandles) {
  StoreApp s;
  // Parent-escaping, absolute, empty and dot paths, including a/./b.json, are all refused with the
  // same message.
  for (std::string path : {"../escape.json", "/etc/passwd", "a/../../b.json", "", ".", "a/./b.json"}) {
    SCOPED_TRACE(path);
    auto got = s.call("load", {{"path", path}});
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("inside the data folder"), std::string::npos) << got.error();
  }
  auto unknown = s.call("get", {{"rid", 999}, {"key", "k"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("store not found"), std::string::npos);
  // A window label outside the grant is refused, and nothing is written for it.
  EXPECT_FALSE(s.call("load", {{"path", "prefs.json"}}, "toast-overlay")) << "window without the grant";
  EXPECT_FALSE(fs::exists(s.dir / StorePlugin::kPageFolder / "prefs.json"));
}

TEST(StorePlugin, ReplacingLoadMovesAnUnreadableFileAside) {
  StoreApp s;
  const fs::path file = s.dir / "s.json";
  fs::create_directories(s.dir);
  spit(file, "{torn");
  // A plain load refuses the torn file without renaming or removing it.
  EXPECT_FALSE(s.plugin->load(*s.app, "s.json")) << "a plain load must not touch the file";
  EXPECT_EQ(listing(s.dir), std::vector<fs::path>{"s.json"});

  // load_replacing renames the unreadable file to a name starting with s.json.unreadable- and
  // returns an empty store; the new s.json is only written on the first save, so the folder holds
  // one file.
  auto store = s.plugin->load_replacing(*s.app, "s.json");
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ((*store)->length(), 0u);
  auto files = listing(s.dir);
  ASSERT_EQ(files.size(), 1u) << "the new file appears on the first save";
  EXPECT_TRUE(files[0].string().starts_with("s.json.unreadable-")) << files[0];
  EXPECT_EQ(slurp(s.dir / files[0]), "{torn");
}

}  // namespace
}  // namespace shell::plugins
