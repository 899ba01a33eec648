/*
 * Tests the updater: version comparison, endpoint placeholders, minisign signature checks, update
 * URL rules and trusted-comment parsing as free functions, then the UpdaterPlugin end to end
 * against a LocalServer. Signing makes real key pairs with the minisign command-line tool.
 * UpdateRig creates an install folder holding an old executable and a served folder; publish
 * writes a build, its signature and a manifest there, and start builds the app with the updater
 * set to fetch that manifest. In each rig, check comes first and returns an update carrying a rid,
 * which download, install, download_and_install and cancel then take.
 */
#include "plugins/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "core/crypto.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"
#include "support/local_server.hpp"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads a whole file in binary mode; a missing file gives an empty string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Truncates any existing file before writing.
void spit(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
// Standard base64 of raw bytes, the form used for the app's pubkey setting and for manifest
// signatures.
std::string b64(const std::string& text) {
  return base64_encode({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

TEST(Versions, CompareAsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Numeric parts compare as numbers (0.10.0 above 0.9.0), a leading v is ignored, a pre-release
  // sorts below its release, numeric pre-release fields compare numerically (2 below 10) and below
  // alphanumeric ones, a shorter pre-release list sorts first, and build metadata after + is
  // ignored.
  for (auto [a, b, want] : std::vector<Case>{{"0.1.0", "0.1.0", 0},
                                             {"0.2.0", "0.1.9", 1},
                                             {"0.10.0", "0.9.0", 1},
                                             {"v1.0.0", "1.0.0", 0},
                                             {"1.0.0-beta", "1.0.0", -1},
                                             {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
                                             {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                             {"1.0.0-1", "1.0.0-alpha", -1},
                                             {"1.0.0+build.5", "1.0.0", 0}}) {
    SCOPED_TRACE(std::string(a) + " vs " + b);
    auto got = compare_versions(a, b);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want);
  }
  // Two or four parts, a leading zero, non-numeric parts and an empty pre-release are each
  // refused.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "x.y.z", "1.0.0-"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(compare_versions(bad, "1.0.0"));
  }
}

TEST(Endpoint, FillsBothPlaceholdersEverywhere) {
  EXPECT_EQ(fill_endpoint(
                "https://api.qelt.gg/desktop/update?target={{target}}&current_version={{current_version}}",
                "linux-x86_64", "0.1.0"),
            "https://api.qelt.gg/desktop/update?target=linux-x86_64&current_version=0.1.0");
  // Every occurrence is replaced, not only the first.
  EXPECT_EQ(fill_endpoint("/{{target}}/{{target}}", "t", "v"), "/t/t");
}

// Keys and signatures made with the minisign tool, as a release would be signed.
struct Signing {
  fs::path dir;
  std::string pubkey_file, other_pubkey_file;

  explicit Signing(fs::path folder) : dir(std::move(folder)) {
    // -W leaves the secret keys without a password, so signing later needs no input.
    run("minisign -G -W -p " + q(dir / "k.pub") + " -s " + q(dir / "k.key"));
    run("minisign -G -W -p " + q(dir / "other.pub") + " -s " + q(dir / "other.key"));
    pubkey_file = slurp(dir / "k.pub");
    other_pubkey_file = slurp(dir / "other.pub");
  }
  // Single-quotes a path for the shell; the paths here come from mkdtemp and fixed names.
  static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
  static void run(const std::string& command) {
    // A fatal assertion in a void helper returns from the helper only, so a failing command fails
    // the test while the caller carries on.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  // The .minisig text for `file`; `legacy` signs the file itself rather than its BLAKE2b hash.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& key = "k",
                   const std::string& comment = "qelt-desktop 0.2.0") {
    // Each variant gets its own .minisig name, so legacy and other-key signatures of one file do
    // not overwrite each other.
    auto sig = file.string() + (legacy ? ".legacy" : "") + "." + key + ".minisig";
    // -l makes a legacy signature and -t sets the trusted comment, which the signature also
    // covers.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + q(dir / (key + ".key")) + " -x " +
        q(sig) + " -t '" + comment + "' -m " + q(file));
    return slurp(sig);
  }
};

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    // mkdtemp writes the generated name into the string's buffer in place.
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
};

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& sig, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at throws if the signature has fewer than index + 1 lines.
  lines.at(index) = line;
  std::string out;
  // Every line, the last included, ends with a newline in the result.
  for (auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, VerifiesPrehashedAndLegacyAndSaysWhatFailed) {
  TempDir tmp;
  Signing keys(tmp.path);
  fs::path file = tmp.path / "payload";
  spit(file, "new build bytes");
  std::string prehashed = keys.sign(file), legacy = keys.sign(file, true),
              foreign = keys.sign(file, false, "other");
  auto key = parse_minisign_key(b64(keys.pubkey_file));  // the app's setting: the key file in base64
  ASSERT_TRUE(key) << key.error();

  // "ED" claims a hashed signature: relabelling one kind as the other must fail, both ways.
  auto relabel = [](const std::string& sig, const char* alg) {
    std::istringstream in(sig);
    std::string comment, line;
    std::getline(in, comment);
    std::getline(in, line);
    // Decode the signature line, swap the algorithm bytes and encode it again.
    std::string bytes(74, '\0');
    size_t length = 0;
    // Decodes into a fixed-size buffer; only the first two bytes, the algorithm tag, change before
    // the line is encoded again.
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), line.data(), line.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes[0] = alg[0];
    bytes[1] = alg[1];
    return with_line(sig, 1, b64(bytes));
  };

  struct Case {
    std::string name, data, signature;
    std::string error;  // empty: verifies
  };
  // Prehashed and legacy signatures verify, and so does the whole .minisig text wrapped in base64;
  // a changed file, a foreign key, a swapped algorithm tag and an edited trusted comment line each
  // fail with their own message.
  for (const auto& c : std::vector<Case>{
           {"prehashed", "new build bytes", prehashed, ""},
           {"legacy", "new build bytes", legacy, ""},
           {"base64-wrapped", "new build bytes", b64(prehashed), ""},
           {"tampered file", "new build byteZ", prehashed, "does not match the downloaded file"},
           {"tampered file, legacy", "new build byteZ", legacy, "does not match the downloaded file"},
           {"wrong key", "new build bytes", foreign, "signed with a different key"},
           {"prehashed relabelled legacy", "new build bytes", relabel(prehashed, "Ed"), "does not match"},
           {"legacy relabelled prehashed", "new build bytes", relabel(legacy, "ED"), "does not match"},
           {"edited trusted comment", "new build bytes",
            with_line(prehashed, 2, "trusted comment: qelt-desktop 9.9.9"), "trusted comment"},
           {"not a signature", "new build bytes", "hello", "not a Minisign signature"},
       }) {
    SCOPED_TRACE(c.name);
    auto ok = verify_minisign(c.data, c.signature, *key);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << ok.error();
    } else {
      ASSERT_FALSE(ok);
      EXPECT_THAT(ok.error(), HasSubstr(c.error));
    }
  }
  // The key is accepted as raw file text as well as its base64; a base64 string that is not a key
  // file is refused.
  EXPECT_TRUE(parse_minisign_key(keys.pubkey_file));  // the file itself reads too
  EXPECT_FALSE(parse_minisign_key("bm90IGEga2V5"));
}

// ---------------------------------------------------------------------- through the app, end to end

struct UpdateRig {
  TempDir tmp;
  // keys and the paths below depend on tmp, so member order matters; the server is created in the
  // constructor once served exists.
  Signing keys{tmp.path};
  fs::path served = tmp.path / "served";
  fs::path install_dir = tmp.path / "install";
  fs::path executable = install_dir / "qelt-desktop";
  std::unique_ptr<testing::LocalServer> server;
  std::unique_ptr<App> app;

  UpdateRig() {
    fs::create_directories(served);
    fs::create_directories(install_dir);
    // The old executable is a small text file with mode 0755, standing in for the installed
    // binary.
    spit(executable, "old build");
    fs::permissions(executable, fs::perms(0755));
    // Serves the served folder under /files/.
    server = std::make_unique<testing::LocalServer>(served);
  }

  // The trusted comment a matching release carries: the identifier set by start, the linux-test
  // target and the published version.
  static constexpr const char* kRelease = "timestamp:1764583200\tproduct:org.qelt.desktop target:linux-test version:0.2.0";

  // Publishes `build` as version 0.2.0 with the signature of `signed_bytes` and the trusted `comment`.
  void publish(const std::string& build, const std::string& signed_bytes, const std::string& key = "k",
               const std::string& comment = kRelease) {
    // The signature covers signed_bytes, which differs from build when a test wants a mismatch;
    // signed-input is never listed in the manifest.
    spit(served / "signed-input", signed_bytes);
    std::string sig = keys.sign(served / "signed-input", false, key, comment);
    spit(served / "qelt-desktop-0.2.0", build);
    Json manifest{
        {"version", "0.2.0"},
        {"notes", "Faster chats"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-test", {{"url", server->url("/files/qelt-desktop-0.2.0")}, {"signature", b64(sig)}}}}}};
    // The file name proves both placeholders were filled in.
    spit(served / "manifest-linux-test-0.1.0.json", manifest.dump());
  }

  // Tests pass partly filled options; target is always overwritten and executable defaults to the
  // rig's.
  void start(UpdaterOptions options = {}) {
    Context context;
    context.identity.identifier = "org.qelt.desktop";
    context.identity.version = "0.1.0";
    Capability grant{"main-capability", {"main"}, {}};
    for (const char* c : {"check", "download", "install", "download_and_install", "cancel"})
      grant.permissions.insert(std::string("updater:") + c);
    context.capabilities.push_back(grant);
    // The endpoint keeps both placeholders, so only a URL filled with linux-test and 0.1.0 finds
    // the published manifest.
    context.plugin_config["updater"] = {
        {"endpoints", {server->url("/files/manifest-{{target}}-{{current_version}}.json")}},
        {"pubkey", b64(keys.pubkey_file)},
        {"allowLoopbackHttp", true}};  // the test server is plain http on loopback, as in development
    options.target = "linux-test";
    if (options.executable.empty()) options.executable = executable;
    // workers sets the command worker count; the cancel test lowers it to 1 before calling start.
    app = Builder(make_mock_backend()).workers(workers).plugin(std::make_unique<UpdaterPlugin>(options)).build(context);
  }
  // Declared after start but read only when start runs, so its default is already in place.
  size_t workers = 4;

  Result<Json> call(const std::string& command, Json args = Json::object()) {
    return app->invoke_sync({"plugin:updater|" + command, "main", std::move(args)});
  }

  // Files in the install folder other than the executable: a staged download left behind.
  std::vector<std::string> strays() {
    // Any entry besides the executable counts, so a staged download left behind shows up here.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(install_dir))
      if (entry.path() != executable) found.push_back(entry.path().filename().string());
    return found;
  }
};

TEST(UpdaterPlugin, ChecksDownloadsVerifiesAndReplacesTheExecutable) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  rig.start();
  auto update = rig.call("check");
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->is_object());
  // check maps manifest fields: notes becomes body, pub_date becomes date, and the running version
  // is reported as currentVersion.
  EXPECT_EQ((*update)["version"], "0.2.0");
  EXPECT_EQ((*update)["currentVersion"], "0.1.0");
  EXPECT_EQ((*update)["body"], "Faster chats");
  EXPECT_EQ((*update)["date"], "2026-12-01T10:00:00Z");

  auto installed = rig.call("download_and_install", {{"rid", (*update)["rid"]}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(rig.executable), "new build");
  // The replaced executable keeps mode 0755.
  EXPECT_EQ(static_cast<unsigned>(fs::status(rig.executable).permissions()) & 0777, 0755u);
}

TEST(UpdaterPlugin, NeverInstallsWhatFailsTheSignature) {
  struct Case {
    const char* name;
    std::string signed_bytes, key, error;
  };
  // One case signs other bytes than those served, the other signs with a key the app does not
  // trust; download must fail and leave nothing for install.
  for (const auto& c :
       std::vector<Case>{{"tampered download", "the build that was signed", "k", "does not match"},
                         {"wrong key", "new build", "other", "different key"}}) {
    SCOPED_TRACE(c.name);
    UpdateRig rig;
    rig.publish("new build", c.signed_bytes, c.key);
    rig.start();
    auto update = rig.call("check");
    ASSERT_TRUE(update) << update.error();
    auto downloaded = rig.call("download", {{"rid", (*update)["rid"]}});
    ASSERT_FALSE(downloaded);
    EXPECT_THAT(downloaded.error(), HasSubstr("the update was not installed"));
    EXPECT_THAT(downloaded.error(), HasSubstr(c.error));
    auto installed = rig.call("install", {{"rid", (*update)["rid"]}});
    ASSERT_FALSE(installed);
    // A failed verification keeps no downloaded update, so install reports there is none.
    EXPECT_EQ(installed.error(), "the update has not been downloaded");
    EXPECT_EQ(slurp(rig.executable), "old build");
  }
}

TEST(UpdaterPlugin, ReportsNoUpdateForTheSameVersion) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  // current_version overrides the identity's 0.1.0, so the endpoint asks for a 0.2.0 manifest,
  // created next.
  rig.start({.current_version = "0.2.0"});
  // The endpoint names 0.2.0 now: serve the same manifest under that name.
  fs::copy_file(rig.served / "manifest-linux-test-0.1.0.json", rig.served / "manifest-linux-test-0.2.0.json");
  auto update = rig.call("check");
  ASSERT_TRUE(update) << update.error();
  // An equal version gives null, not an error.
  EXPECT_TRUE(update->is_null());
}

TEST(UpdaterPlugin, LeavesSystemPackagesToThePackageManager) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  // With /usr/bin/env as the executable, check still offers the update but installing is refused
  // with a message naming the package manager.
  rig.start({.executable = "/usr/bin/env"});
  auto update = rig.call("check");
  ASSERT_TRUE(update) << update.error();
  auto installed = rig.call("download_and_install", {{"rid", (*update)["rid"]}});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "QELT was installed by the system's package manager; update it with the package manager");
}

TEST(UpdateUrl, HttpsOnlyWithLoopbackHttpForDevelopment) {
  struct Case {
    const char* url;
    bool release, development;
  };
  for (auto [url, release, development] : std::vector<Case>{
           {"https://api.qelt.gg/desktop/update?target=x", true, true},
           {"HTTPS://dl.qelt.gg/qelt-desktop", true, true},
           {"http://api.qelt.gg/desktop/update", false, false},
           {"http://127.0.0.1:8787/desktop/update", false, true},
           {"http://localhost:8787/x", false, true},
           {"http://[::1]:8787/x", false, true},
           {"http://127.0.0.1.evil.example/x", false, false},
           {"http://10.0.0.1/x", false, false},
           {"ftp://dl.qelt.gg/x", false, false},
           {"file:///tmp/qelt-desktop", false, false},
           {"not a url", false, false},
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(bool(check_update_url(url, false)), release);
    EXPECT_EQ(bool(check_update_url(url, true)), development);
  }
  // A non-loopback http URL is refused even in development, with an https-only message.
  EXPECT_THAT(check_update_url("http://api.qelt.gg/x", true).error(), HasSubstr("only fetched over https"));
}

TEST(TrustedComment, NamesProductTargetAndVersion) {
  // Fields are key:value pairs separated by tabs or spaces; others such as timestamp and file do
  // not stop the parse.
  auto release = parse_trusted_comment("timestamp:1764583200\tfile:qelt-desktop\tproduct:org.qelt.desktop "
                                       "target:linux-x86_64 version:0.2.0");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->product, "org.qelt.desktop");
  EXPECT_EQ(release->target, "linux-x86_64");
  EXPECT_EQ(release->version, "0.2.0");
  // Free text, a missing version, an empty product value and an empty comment are all refused.
  for (const char* partial : {"qelt-desktop 0.2.0", "product:org.qelt.desktop target:linux-x86_64",
                              "product: target:linux-x86_64 version:0.2.0", ""}) {
    SCOPED_TRACE(partial);
    auto refused = parse_trusted_comment(partial);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("product, target and version"));
  }
}

TEST(UpdaterPlugin, RefusesASignedBuildThatIsNotTheOneOffered) {
  struct Case {
    const char* name;
    std::string comment, error;
  };
  // Each signature is genuine and made with the trusted key, but its trusted comment disagrees
  // with what check offered, so installing must fail, name the mismatch and leave no staged file.
  for (const auto& c : std::vector<Case>{
           // A genuine, signed older release served under a newer version number.
           {"old build offered as new", "product:org.qelt.desktop target:linux-test version:0.1.0",
            "signed as org.qelt.desktop linux-test 0.1.0"},
           {"another product", "product:org.other.app target:linux-test version:0.2.0", "org.other.app"},
           {"another target", "product:org.qelt.desktop target:linux-aarch64 version:0.2.0", "linux-aarch64"},
           {"a comment that binds nothing", "qelt-desktop 0.2.0", "product, target and version"},
       }) {
    SCOPED_TRACE(c.name);
    UpdateRig rig;
    rig.publish("signed build", "signed build", "k", c.comment);
    rig.start();
    auto update = rig.call("check");
    ASSERT_TRUE(update) << update.error();
    auto installed = rig.call("download_and_install", {{"rid", (*update)["rid"]}});
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("the update was not installed"));
    EXPECT_THAT(installed.error(), HasSubstr(c.error));
    EXPECT_EQ(slurp(rig.executable), "old build");
    // A refusal leaves nothing staged in the install folder.
    EXPECT_THAT(rig.strays(), ::testing::IsEmpty());
  }
}

TEST(UpdaterPlugin, StagesTheDownloadPrivatelyAndInstallsItWithOneRename) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  rig.start();
  auto update = rig.call("check");
  ASSERT_TRUE(update) << update.error();
  // download alone verifies the build and stages it in the install folder.
  ASSERT_TRUE(rig.call("download", {{"rid", (*update)["rid"]}}));
  // Verified and waiting, readable by its owner only; the running executable is untouched.
  auto staged = rig.strays();
  ASSERT_EQ(staged.size(), 1u);
  // The staged file is owner read/write only; install ends with mode 0755 on the executable.
  EXPECT_EQ(static_cast<unsigned>(fs::status(rig.install_dir / staged[0]).permissions()) & 0777, 0600u);
  EXPECT_EQ(slurp(rig.install_dir / staged[0]), "new build");
  EXPECT_EQ(slurp(rig.executable), "old build");
  ASSERT_TRUE(rig.call("install", {{"rid", (*update)["rid"]}}));
  EXPECT_EQ(slurp(rig.executable), "new build");
  EXPECT_EQ(static_cast<unsigned>(fs::status(rig.executable).permissions()) & 0777, 0755u);
  // Install moves the staged file over the executable, so no stray remains.
  EXPECT_THAT(rig.strays(), ::testing::IsEmpty());
}

TEST(UpdaterPlugin, NeverOffersAVersionNotAboveTheRunningOne) {
  // An equal version, a higher one and a pre-release of a higher one all give null; a pre-release
  // of 1.0.0 still counts above 0.2.0.
  for (const char* running : {"0.2.0", "0.3.0", "1.0.0-beta.1"}) {
    SCOPED_TRACE(running);
    UpdateRig rig;
    rig.publish("new build", "new build");
    rig.start({.current_version = running});
    fs::copy_file(rig.served / "manifest-linux-test-0.1.0.json",
                  rig.served / ("manifest-linux-test-" + std::string(running) + ".json"));
    auto update = rig.call("check");
    ASSERT_TRUE(update) << update.error();
    EXPECT_TRUE(update->is_null());
  }
}

TEST(UpdaterPlugin, PlainHttpIsRefusedOutsideDevelopment) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  // The option overrides the allowLoopbackHttp setting start writes, so the plain-http test server
  // is refused at check.
  rig.start({.allow_loopback_http = false});
  auto update = rig.call("check");
  ASSERT_FALSE(update);
  EXPECT_THAT(update.error(), HasSubstr("only fetched over https"));
}

// A download runs on the updater's own thread: with a single command worker, other commands still
// answer while the update server trickles, and a cancel ends the download without touching anything.
TEST(UpdaterPlugin, ADownloadHoldsNoCommandWorkerAndCanBeCancelled) {
  UpdateRig rig;
  rig.publish("new build", "new build");
  auto manifest = Json::parse(slurp(rig.served / "manifest-linux-test-0.1.0.json"));
  // The slow URL keeps the download going long enough to send other commands meanwhile.
  manifest["platforms"]["linux-test"]["url"] = rig.server->url("/slow");  // a byte every 0.1 s
  spit(rig.served / "manifest-linux-test-0.1.0.json", manifest.dump());
  // With one command worker, a download holding it would block every later call.
  rig.workers = 1;
  rig.start();
  auto update = rig.call("check");
  ASSERT_TRUE(update) << update.error();
  Json rid = (*update)["rid"];

  EXPECT_EQ(rig.call("cancel", {{"rid", rid}}), Json(nullptr));  // nothing under way: no effect later
  std::promise<Result<Json>> answered;
  // invoke returns at once; the callback fulfils the promise when the command ends.
  rig.app->invoke({"plugin:updater|download_and_install", "main", {{"rid", rid}}},
                  [&](Result<Json> r) { answered.set_value(std::move(r)); });
  auto download = answered.get_future();
  // Half a second later the download is still running.
  EXPECT_EQ(download.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

  // Were the download on the only worker, these would wait for it.
  auto install = rig.call("install", {{"rid", rid}});
  ASSERT_FALSE(install);
  // install answers at once during the download, with its own message.
  EXPECT_EQ(install.error(), "the update is still downloading");
  auto again = rig.call("check");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["version"], "0.2.0");

  ASSERT_EQ(rig.call("cancel", {{"rid", rid}}), Json(nullptr));
  // The cancel must end the download within ten seconds with the error Update cancelled, the
  // executable unchanged and no staged file.
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto cancelled = download.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Update cancelled");
  EXPECT_EQ(slurp(rig.executable), "old build");
  EXPECT_THAT(rig.strays(), ::testing::IsEmpty());

  // Quitting ends a download under way instead of waiting for it.
  std::promise<Result<Json>> at_exit;
  rig.app->invoke({"plugin:updater|download", "main", {{"rid", rid}}},
                  [&](Result<Json> r) { at_exit.set_value(std::move(r)); });
  auto last = at_exit.get_future();
  EXPECT_EQ(last.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Destroying the app must finish the pending download command before reset returns, since the
  // answer is then checked with a zero wait.
  rig.app.reset();
  ASSERT_EQ(last.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(last.get().error(), "Update cancelled");
}

}  // namespace
}  // namespace shell::plugins
