/*
 * Checks configured update servers for a newer build, downloads it beside the running executable,
 * verifies its Minisign signature with libsodium and swaps it in by rename. check fills each
 * endpoint template, fetches a JSON manifest through http_get and turns the first valid one into
 * UpdateInfo when its version is newer. download streams the build into a temporary file, then
 * verifies the file signature and the signed trusted comment, which must name this product, this
 * target and the offered version. register_commands runs these steps on job threads kept in jobs_,
 * one Pending per rid, and stop_jobs sets stopping_ so transfers end before the threads are
 * joined.
 */
#include "plugins/updater.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/json_depth.hpp"
#include "shell/app.hpp"

namespace shell::plugins {
namespace {

// Limits passed to http_get: 1 MiB for a manifest body and 1 GiB for a build; going past either
// aborts the transfer.
constexpr size_t kMaxManifest = 1u << 20;
constexpr size_t kMaxDownload = 1u << 30;

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<std::string> from_base64(std::string_view text) {
  text = trim(text);
  // The buffer allows 3 bytes for every 4 characters plus slack; sodium reports the true length,
  // which the resize keeps. Text outside the original base64 alphabet gives nullopt.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Splits on \n and drops one trailing \r from each line. A final newline adds no empty line, so
// "a\nb\n" gives ["a", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Key ids are shown the way minisign prints them: the little-endian number in hex.
std::string key_id_text(const unsigned char* id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Prints bytes 7 down to 0, so id bytes 01 02 03 04 05 06 07 08 read as 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 15]);
  }
  return out;
}

void ensure_sodium() {
  // The function-local static runs sodium_init once even with several threads; its result is not
  // checked.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// Accepts plain decimal digits with no leading zero: "0" and "12" pass, while "01", "" and "1a"
// fail.
Result<uint64_t> number(std::string_view part, std::string_view whole) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0'))
    return fail("not a semantic version: " + std::string(whole));
  return n;
}

Result<Version> parse_version(std::string_view text) {
  std::string_view whole = text;
  text = trim(text);
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Build metadata after '+' is dropped first, so "v1.2.3-rc.1+exp" parses as 1.2.3 with
  // pre-release ["rc", "1"].
  if (auto plus = text.find('+'); plus != std::string_view::npos)
    text = text.substr(0, plus);  // build: ignored
  Version v;
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    auto pre = text.substr(dash + 1);
    if (pre.empty()) return fail("not a semantic version: " + std::string(whole));
    while (true) {
      auto dot = pre.find('.');
      auto id = pre.substr(0, dot);
      // Empty identifiers are refused, so "1.0.0-" and "1.0.0-a..b" fail.
      if (id.empty()) return fail("not a semantic version: " + std::string(whole));
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return fail("not a semantic version: " + std::string(whole));
    auto n = number(core.substr(0, dot), whole);
    if (!n) return fail(n.error());
    *fields[i] = *n;
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  return v;
}

// Two numeric identifiers compare as numbers, by length and then by digits, so "9" < "10". A
// numeric identifier sorts before an alphanumeric one. Otherwise byte order applies, so "alpha" <
// "beta".
int compare_identifier(const std::string& a, const std::string& b) {
  auto numeric = [](const std::string& s) {
    return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
  };
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

// Takes the body as it arrives; false stops the transfer.
using BodySink = std::function<bool(const char* data, size_t length)>;

constexpr std::string_view kCancelled = "Update cancelled";

// A plain GET with TLS verification on, redirects to https only; `progress(done, total)` as bytes arrive.
// Returns the status once the whole body has gone to `sink`. When `stopped` says so, the transfer ends
// within a second, whatever stage it is in, with kCancelled.
Result<long> http_get(const std::string& url, size_t limit, const BodySink& sink, bool allow_loopback_http,
                      const std::function<void(uint64_t, uint64_t)>& progress = {},
                      const std::function<bool()>& stopped = {}) {
  // The address is checked before curl sees it, so a URL the check refuses never opens a
  // connection.
  if (auto ok = check_update_url(url, allow_loopback_http); !ok) return fail(ok.error());
  // curl_global_init runs once per process through this static; its result is not checked.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  CURL* easy = curl_easy_init();
  if (!easy) return fail("could not start a request");
  // State shared with the write callback through CURLOPT_WRITEDATA; it lives in this stack frame,
  // which outlasts curl_easy_perform.
  struct Sink {
    const BodySink* sink;
    size_t limit;
    uint64_t received = 0, total = 0;
    bool too_large = false, refused = false;
    const std::function<void(uint64_t, uint64_t)>* progress;
    CURL* easy;
  } state{&sink, limit, 0, 0, false, false, &progress, easy};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Plain http is listed only when loopback http is allowed; check_update_url has already limited
  // plain http to loopback hosts.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allow_loopback_http ? "http,https" : "https");
  // Never from https down to http, nor from a loopback development server to any http host.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // NOSIGNAL keeps curl from using signals for its timeouts, since this runs on job threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer slower than 1 byte per second for 60 seconds is aborted, which bounds how long a
  // stalled server can hold a job.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  // An empty string lets curl offer every encoding it supports and pass decoded bytes to the write
  // callback, so `limit` counts decoded bytes.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (stopped) {
    // Called about once a second even while nothing arrives (connecting, a silent server).
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stopped);
    curl_easy_setopt(
        easy, CURLOPT_XFERINFOFUNCTION,
        +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
          // A non-zero return aborts the transfer; after perform, `stopped` is asked again to tell
          // this cause apart.
          return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
        });
  }
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& s = *static_cast<Sink*>(user);
        size_t length = size * count;
        // Returning fewer bytes than given makes curl abort with a write error; the flags record
        // why, so the message below can say so.
        if (s.received + length > s.limit) {
          s.too_large = true;
          return 0;
        }
        // Content-Length is read when the first chunk arrives. When the server sends none, total
        // stays 0 and progress receives 0 as its total.
        if (s.total == 0) {
          curl_off_t total = -1;
          if (curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total > 0)
            s.total = static_cast<uint64_t>(total);
        }
        if (!(*s.sink)(data, length)) {
          s.refused = true;
          return 0;
        }
        s.received += length;
        if (*s.progress) (*s.progress)(s.received, s.total);
        return length;
      });
  CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  // Cancellation is checked first, so a transfer aborted by the progress callback reports
  // kCancelled rather than curl's abort error.
  if (stopped && stopped()) return fail(std::string(kCancelled));
  if (state.too_large)
    return fail("the download from " + url + " is larger than " + std::to_string(limit) + " bytes");
  if (state.refused) return fail("could not store the download from " + url);
  if (code != CURLE_OK)
    return fail("could not fetch " + url + ": " + (error[0] ? error : curl_easy_strerror(code)));
  // Every HTTP status counts as success here; the callers decide what 204, 200 and other codes
  // mean.
  return status;
}

bool is_loopback_host(std::string_view host) {
  // Besides the listed names, any dotted-digit host starting with "127." counts, such as
  // 127.0.0.5.
  return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost" ||
         (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

std::filesystem::path running_executable() {
  std::error_code ec;
  // On failure the path is empty, which makes can_replace refuse.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

std::string string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing or non-string field reads as empty.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// ------------------------------------------------------------------------------------------ Minisign

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  text = trim(text);
  std::string file(text);
  // Three forms are accepted: the key file itself, the whole key file in base64, or a bare base64
  // key line.
  if (!text.starts_with("untrusted comment:")) {
    // The app's setting wraps the whole key file in base64; a bare key line decodes to 42 bytes.
    auto decoded = from_base64(text);
    if (!decoded) return fail("the update public key is not valid base64");
    // A decoded size of 42 means `text` was the key line itself, so the base64 is kept and a
    // comment line is put in front.
    if (decoded->size() == 42) {
      file = "untrusted comment:\n" + std::string(text);
    } else {
      file = *decoded;
    }
  }
  auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return fail("the update public key is not a Minisign public key");
  auto raw = from_base64(lines[1]);
  // The 42 raw bytes hold a 2-byte algorithm tag, which must be "Ed", an 8-byte key id at offset 2
  // and a 32-byte public key at offset 10.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail("the update public key is not a Minisign Ed25519 public key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

namespace {

struct ParsedSignature {
  bool prehashed = false;
  std::string sig;      // algorithm, key id and signature: 74 bytes
  std::string global;   // signature over the signature and the trusted comment
  std::string comment;  // the trusted comment's text
};

Result<ParsedSignature> parse_signature(std::string_view signature, const MinisignKey& key) {
  std::string text(trim(signature));
  if (!text.starts_with("untrusted comment:")) {
    auto decoded = from_base64(text);
    if (!decoded) return fail("the update signature is not a Minisign signature");
    text = *decoded;
  }
  auto lines = lines_of(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Four lines are needed, in order: untrusted comment, signature, trusted comment and global
  // signature; any further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return fail("the update signature is not a Minisign signature");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The global signature must be exactly crypto_sign_BYTES long; `sig` must be 2 tag bytes, 8 id
  // bytes and 64 signature bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return fail("the update signature is not a Minisign signature");
  // An "ED" tag marks a signature over the file's hash and "Ed" a signature over the file itself;
  // any other tag is refused just below.
  ParsedSignature parsed{sig->compare(0, 2, "ED") == 0, *sig, *global,
                         std::string(lines[2].substr(kTrusted.size()))};
  if (!parsed.prehashed && sig->compare(0, 2, "Ed") != 0)
    return fail("the update signature uses an unknown algorithm '" + sig->substr(0, 2) + "'");
  // The key id is compared before any signature check, so a build signed with another key fails
  // with a message naming both ids.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("the update was signed with a different key (key id " +
                key_id_text(reinterpret_cast<const unsigned char*>(sig->data()) + 2) + ", expected " +
                key_id_text(key.key_id.data()) + ")");
  return parsed;
}

// Checks the signature over `message` (the file, or its BLAKE2b-512 hash when prehashed), then the
// trusted comment's; answers the trusted comment.
Result<std::string> verify_parsed(const ParsedSignature& parsed, const unsigned char* message, size_t size,
                                  const MinisignKey& key) {
  auto bytes = [](const std::string& s, size_t at = 0) {
    return reinterpret_cast<const unsigned char*>(s.data()) + at;
  };
  // The file signature is the 64 bytes of `sig` starting at offset 10.
  if (crypto_sign_verify_detached(bytes(parsed.sig, 10), message, size, key.public_key.data()) != 0)
    return fail("the update signature does not match the downloaded file");
  // The global signature covers those 64 signature bytes followed by the trusted comment text,
  // which ties the comment to this exact signature.
  std::string signed_comment = parsed.sig.substr(10, 64) + parsed.comment;
  if (crypto_sign_verify_detached(bytes(parsed.global), bytes(signed_comment), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return fail("the trusted comment of the update signature does not verify");
  return parsed.comment;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view data, std::string_view signature,
                                    const MinisignKey& key) {
  ensure_sodium();
  auto parsed = parse_signature(signature, key);
  if (!parsed) return fail(parsed.error());
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  if (!parsed->prehashed) return verify_parsed(*parsed, message, data.size(), key);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // A prehashed signature covers the 64-byte unkeyed BLAKE2b digest of the data.
  crypto_generichash(digest, sizeof digest, message, data.size(), nullptr, 0);
  return verify_parsed(*parsed, digest, sizeof digest, key);
}

Result<std::string> verify_minisign_file(const std::filesystem::path& file, std::string_view signature,
                                         const MinisignKey& key) {
  ensure_sodium();
  auto parsed = parse_signature(signature, key);
  if (!parsed) return fail(parsed.error());
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the downloaded update");
  // Only an old-style signature reads the whole file into memory; the prehashed path below streams
  // it in 64 KiB pieces.
  if (!parsed->prehashed) {
    // Old-style signatures cover the whole file at once; releases are signed prehashed.
    std::string data{std::istreambuf_iterator<char>(in), {}};
    return verify_parsed(*parsed, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  // The last partial read sets eof but still hashes its gcount bytes, so the whole file is covered
  // before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // bad() separates a read error from the normal end of file that also ends the loop.
  if (in.bad()) return fail("cannot read the downloaded update");
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  return verify_parsed(*parsed, digest, sizeof digest, key);
}

// Reads whitespace-separated name:value fields: "timestamp:1 product:app target:linux-x86_64
// version:1.2.0" yields product, target and version. Tokens without a colon and unknown names are
// skipped, a repeated name keeps its last value, and a value runs from the first colon to the next
// blank.
Result<SignedRelease> parse_trusted_comment(std::string_view comment) {
  SignedRelease release;
  while (!comment.empty()) {
    auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    auto end = comment.find_first_of(" \t");
    auto field = comment.substr(0, end);
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    auto name = field.substr(0, colon);
    std::string value(field.substr(colon + 1));
    if (name == "product") release.product = value;
    if (name == "target") release.target = value;
    if (name == "version") release.version = value;
  }
  // All three fields are required; the comment counts as trusted only because verify_parsed has
  // already checked its signature.
  if (release.product.empty() || release.target.empty() || release.version.empty())
    return fail("the update signature's trusted comment does not name its product, target and version");
  return release;
}

Status check_update_url(std::string_view url, bool allow_loopback_http) {
  CURLU* handle = curl_url();
  if (!handle) return fail("could not read the update address");
  std::string scheme, host;
  // If the URL does not parse, scheme and host stay empty and the checks below refuse it.
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char *s = nullptr, *h = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &s, 0) == CURLUE_OK) scheme = s;
    if (curl_url_get(handle, CURLUPART_HOST, &h, 0) == CURLUE_OK) host = h;
    curl_free(s);
    curl_free(h);
  }
  curl_url_cleanup(handle);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // https needs a non-empty host; plain http also needs the loopback option and a loopback host.
  if (scheme == "https" && !host.empty()) return {};
  if (scheme == "http" && allow_loopback_http && is_loopback_host(host)) return {};
  return fail("updates are only fetched over https, not from " + std::string(url));
}

// ------------------------------------------------------------------------------------------ versions

Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  if (!va) return fail(va.error());
  auto vb = parse_version(b);
  if (!vb) return fail(vb.error());
  // Cores compare as tuples, so 1.10.0 > 1.9.9 because minor 10 > 9.
  auto core_a = std::tie(va->major, va->minor, va->patch), core_b = std::tie(vb->major, vb->minor, vb->patch);
  if (core_a != core_b) return core_a < core_b ? -1 : 1;
  // A pre-release sorts before its release; otherwise identifier by identifier, shorter first.
  if (va->pre.empty() || vb->pre.empty())
    return va->pre.empty() == vb->pre.empty() ? 0 : va->pre.empty() ? 1 : -1;
  // For example, 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-alpha.beta < 1.0.0-beta < 1.0.0-beta.2 <
  // 1.0.0-rc.1 < 1.0.0.
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int c = compare_identifier(va->pre[i], vb->pre[i]); c != 0) return c;
  return va->pre.size() == vb->pre.size() ? 0 : va->pre.size() < vb->pre.size() ? -1 : 1;
}

std::string default_update_target() {
  struct utsname name {};
  // If uname fails the machine falls back to x86_64; arm64 is renamed, so an arm64 host and an
  // aarch64 host both give linux-aarch64.
  std::string arch = ::uname(&name) == 0 ? name.machine : "x86_64";
  if (arch == "arm64") arch = "aarch64";
  return "linux-" + arch;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view version) {
  std::string out(endpoint);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  replace_all("{{target}}", target);
  replace_all("{{current_version}}", version);
  return out;
}

bool is_update_manifest(const Json& manifest) {
  // Only a string "version" is required here; platform entries are checked in
  // update_from_manifest.
  return manifest.is_object() && manifest.contains("version") && manifest["version"].is_string();
}

Result<std::optional<UpdateInfo>> update_from_manifest(const Json& manifest, std::string_view current,
                                                       std::string_view target) {
  if (!is_update_manifest(manifest)) return fail("the update manifest is not valid");
  UpdateInfo info;
  info.current_version = current;
  info.version = manifest["version"].get<std::string>();
  // One leading lower-case 'v' is dropped from the offered version; parse_version accepts either
  // case anyway.
  if (info.version.starts_with('v')) info.version.erase(0, 1);
  info.notes = string_field(manifest, "notes");
  info.date = string_field(manifest, "pub_date");
  info.raw = manifest;
  auto newer = compare_versions(info.version, current);
  if (!newer) return fail(newer.error());
  // A version equal to or older than the running one is no update, and in that case a missing
  // platform entry does not matter.
  if (*newer <= 0) return std::nullopt;
  const std::string target_name(target);
  const Json* platform = nullptr;
  if (manifest.contains("platforms") && manifest["platforms"].is_object() &&
      manifest["platforms"].contains(target_name))
    platform = &manifest["platforms"][target_name];
  if (!platform || !platform->is_object()) return fail("the update manifest has no build for " + target_name);
  info.url = string_field(*platform, "url");
  info.signature = string_field(*platform, "signature");
  if (info.url.empty() || info.signature.empty())
    return fail("the update manifest's build for " + target_name + " lacks a url or a signature");
  return info;
}

// ------------------------------------------------------------------------------------------ plug-in

StagedUpdate::~StagedUpdate() {
  // A staged file that was not installed is removed along with its StagedUpdate; install clears
  // path so the installed build is kept.
  if (!path.empty()) ::unlink(path.c_str());
}

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {
  // An explicit executable wins; otherwise the running binary's path is used, which may be empty.
  if (options_.executable.empty()) options_.executable = running_executable();
}

UpdaterPlugin::~UpdaterPlugin() { stop_jobs(); }

void UpdaterPlugin::on_exit(App&) { stop_jobs(); }

void UpdaterPlugin::run_job(std::function<void()> job) {
  std::lock_guard lock(jobs_mutex_);
  // Finished threads are joined and dropped each time a job is added, so jobs_ holds only running
  // threads or ones not yet reaped.
  std::erase_if(jobs_, [](Job& j) {
    if (!*j.done) return false;
    j.thread.join();
    return true;
  });
  // The flag is shared between the Job entry and the thread, so it stays valid whichever of them
  // is dropped first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({std::thread([job = std::move(job), done] {
                     job();
                     *done = true;
                   }),
                   done});
}

void UpdaterPlugin::stop_jobs() {
  // stopping_ is set before the joins, so each running transfer's `stopped` check ends it within
  // about a second and off_the_workers refuses new jobs.
  stopping_ = true;
  std::vector<Job> jobs;
  {
    std::lock_guard lock(jobs_mutex_);
    // The list is taken under the lock and joined outside it, so run_job is not held up while the
    // joins wait.
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job.thread.join();
}

bool UpdaterPlugin::allows_loopback_http(const App& app) const {
  // An explicit option wins in either direction; the config flag counts only when it is the
  // boolean true.
  if (options_.allow_loopback_http) return *options_.allow_loopback_http;
  const auto& config = app.context().plugin_config;
  auto updater = config.find("updater");
  if (updater == config.end()) return false;
  auto allow = updater->find("allowLoopbackHttp");
  return allow != updater->end() && allow->is_boolean() && allow->get<bool>();
}

std::string UpdaterPlugin::current_version(const App& app) const {
  return options_.current_version.value_or(app.context().identity.version);
}

Result<std::optional<UpdateInfo>> UpdaterPlugin::check(const App& app) {
  const Json& config = app.context().plugin_config.contains("updater")
                           ? app.context().plugin_config["updater"]
                           : Json::object();
  std::vector<std::string> endpoints;
  // Endpoints given in the options replace the config list entirely; non-string config entries are
  // skipped.
  if (options_.endpoints) {
    endpoints = *options_.endpoints;
  } else if (config.contains("endpoints") && config["endpoints"].is_array()) {
    for (const auto& e : config["endpoints"])
      if (e.is_string()) endpoints.push_back(e.get<std::string>());
  }
  if (endpoints.empty()) return fail("no update endpoint is configured");
  std::string current = current_version(app);

  std::string last_error;
  for (const auto& endpoint : endpoints) {
    std::string url = fill_endpoint(endpoint, options_.target, current);
    std::string body;
    // Each manifest is limited to kMaxManifest bytes, and stopping_ aborts the request.
    auto status = http_get(
        url, kMaxManifest,
        [&](const char* data, size_t length) {
          body.append(data, length);
          return true;
        },
        allows_loopback_http(app), {}, [this] { return stopping_.load(); });
    if (!status) {
      // A cancel ends the whole check at once instead of moving on to the next endpoint.
      if (status.error() == kCancelled) return fail(status.error());
      last_error = status.error();
      continue;
    }
    // A 204 from any endpoint means nothing newer, and the remaining endpoints are not asked.
    if (*status == 204) return std::nullopt;  // the server says: nothing newer
    if (*status != 200) {
      last_error = "the update server answered " + std::to_string(*status) + " for " + url;
      continue;
    }
    // The nesting check runs before parsing; a failed check or parse gives a null Json, which
    // is_update_manifest refuses.
    Json manifest = json_nesting_within(body) ? Json::parse(body, nullptr, false) : Json();
    if (!is_update_manifest(manifest)) {
      last_error = "the update manifest from " + url + " is not valid";
      continue;
    }
    // The first valid manifest decides: if it has no build for this target, that error is returned
    // without trying later endpoints.
    return update_from_manifest(manifest, current, options_.target);
  }
  // Reached only when every endpoint failed; the last failure is reported.
  return fail(last_error);
}

Status UpdaterPlugin::can_replace() const {
  const auto& target = options_.executable;
  if (target.empty()) return fail("cannot tell which file this app runs from");
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return fail("cannot update " + target.string() + ": " + std::strerror(errno));
  // A file the user does not own came with the system (a .deb); only its package manager updates it.
  bool system_path = target.string().starts_with("/usr/") || target.string().starts_with("/opt/");
  if (system_path || st.st_uid != ::getuid()) {
    return fail("QELT was installed by the system's package manager; update it with the package manager");
  }
  // The folder must be writable because the staged file is created there and renamed over the
  // executable.
  if (::access(target.parent_path().c_str(), W_OK) != 0)
    return fail("cannot update " + target.string() + ": its folder is not writable");
  return {};
}

Result<std::shared_ptr<StagedUpdate>> UpdaterPlugin::download(const App& app, const UpdateInfo& update,
                                                              const std::function<void(uint64_t, uint64_t)>& progress,
                                                              const std::atomic<bool>* cancel) {
  // An explicit key option wins even when empty, and then fails below as unconfigured.
  std::string pubkey = options_.pubkey.value_or("");
  if (!options_.pubkey) {
    const auto& config = app.context().plugin_config;
    if (config.contains("updater") && config["updater"].contains("pubkey") &&
        config["updater"]["pubkey"].is_string())
      pubkey = config["updater"]["pubkey"].get<std::string>();
  }
  if (pubkey.empty()) return fail("no update public key is configured");
  auto key = parse_minisign_key(pubkey);
  if (!key) return fail(key.error());
  // The version is checked again here: nothing older than or equal to the running build is fetched.
  const std::string current = current_version(app);
  if (auto newer = compare_versions(update.version, current); !newer || *newer <= 0)
    return fail("the update was not installed: " + update.version + " is not newer than " + current);
  if (auto ok = can_replace(); !ok) return fail(ok.error());

  // Streamed to a file of the user's own beside the executable, so the install is one rename and a
  // large build never sits in memory.
  const auto& target = options_.executable;
  // For /home/u/bin/app the pattern is /home/u/bin/.app.update-XXXXXX; being in the same folder
  // lets install replace the executable with a single rename.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail("cannot store the update beside " + target.string() + ": " + std::strerror(errno));
  // The staged object exists from here on, so each failure below deletes the temporary file when
  // `staged` goes out of scope.
  auto staged = std::make_shared<StagedUpdate>();
  staged->path = pattern;
  ::fchmod(fd, 0600);
  // The transfer stops on plugin shutdown or on the caller's cancel flag, whichever comes first.
  auto status = http_get(
      update.url, kMaxDownload,
      [fd](const char* data, size_t length) {
        while (length > 0) {
          ssize_t n = ::write(fd, data, length);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          data += n;
          length -= static_cast<size_t>(n);
        }
        return true;
      },
      allows_loopback_http(app), progress, [this, cancel] { return stopping_ || (cancel && *cancel); });
  // fsync runs before close whatever the outcome; its result is reported only after the transfer
  // and status checks.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!status) return fail(status.error());
  // A non-200 status fails even though the body was written; the temporary file is removed with
  // `staged`.
  if (*status != 200)
    return fail("the update download answered " + std::to_string(*status) + " for " + update.url);
  if (!synced) return fail("cannot store the update beside " + target.string() + ": " + std::strerror(errno));

  auto comment = verify_minisign_file(staged->path, update.signature, *key);
  if (!comment) return fail("the update was not installed: " + comment.error());
  // Only now that the comment is known to be signed does what it says count: it must name this
  // product, this target and the version the manifest offers, so an old signed build cannot pass as new.
  auto release = parse_trusted_comment(*comment);
  if (!release) return fail("the update was not installed: " + release.error());
  const std::string& product = app.context().identity.identifier;
  // Versions are compared by meaning, so a comment naming 1.2.0+x still matches an offered 1.2.0.
  auto same_version = compare_versions(release->version, update.version);
  if (release->product != product || release->target != options_.target || !same_version ||
      *same_version != 0) {
    return fail("the update was not installed: it is signed as " + release->product + " " + release->target +
                " " + release->version + ", not as " + product + " " + options_.target + " " +
                update.version);
  }
  return staged;
}

Status UpdaterPlugin::install(StagedUpdate& staged) {
  namespace fs = std::filesystem;
  if (auto ok = can_replace(); !ok) return ok;
  const fs::path& target = options_.executable;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return fail("cannot update " + target.string() + ": " + std::strerror(errno));
  // The new file gets the old file's permission bits plus owner read and execute, then replaces it
  // with one rename in the same folder.
  if (::chmod(staged.path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0 ||
      ::rename(staged.path.c_str(), target.c_str()) != 0)
    return fail("cannot update " + target.string() + ": " + std::strerror(errno));
  // Cleared right after the rename so that ~StagedUpdate does not unlink the executable that was
  // just installed.
  staged.path.clear();
  // The rename is only durable once the folder is.
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  spdlog::info("installed the update into {}", target.string());
  return {};
}

Result<std::shared_ptr<UpdaterPlugin::Pending>> UpdaterPlugin::pending(uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(rid);
  if (it == pending_.end())
    return fail("unknown update " + std::to_string(rid) + "; check for updates first");
  return it->second;
}

void UpdaterPlugin::register_commands(CommandTable& table) {
  auto check_step = [this](App& app) -> Result<Json> {
    auto update = check(app);
    if (!update) return fail(update.error());
    if (!*update) return nullptr;
    const auto& info = **update;
    uint32_t rid;
    {
      std::lock_guard lock(mutex_);
      // Each check that finds an update gets a fresh rid, even for a version offered before.
      rid = next_rid_++;
      auto p = std::make_shared<Pending>();
      p->info = info;
      pending_[rid] = std::move(p);
    }
    // An empty date or empty notes reach the page as null; rawJson is the whole manifest.
    return Json{{"rid", rid},
                {"currentVersion", info.current_version},
                {"version", info.version},
                {"date", info.date.empty() ? Json(nullptr) : Json(info.date)},
                {"body", info.notes.empty() ? Json(nullptr) : Json(info.notes)},
                {"rawJson", info.raw}};
  };
  // Job thread, holding the update's `busy` lock.
  auto download_step = [this](App& app, const std::string& window, uint32_t rid, Pending& p) -> Status {
    // If the build is already downloaded, the staged file is reused, so download_and_install after
    // download only installs.
    if (p.staged) return {};
    if (p.cancelled || stopping_) return fail(std::string(kCancelled));
    app.emit_to(window, "updater://download-progress", {{"rid", rid}, {"event", "Started"}});
    uint64_t reported = 0;
    auto staged = download(
        app, p.info,
        [&](uint64_t done, uint64_t total) {
          // An event is sent once at least 256 KiB have arrived since the last one, or when done
          // reaches a known total; a 100 MiB build gives about 400 events.
          if (done - reported < 256 * 1024 && done != total) return;  // a few hundred events at most
          app.emit_to(window, "updater://download-progress",
                      {{"rid", rid},
                       {"event", "Progress"},
                       {"downloaded", done},
                       {"contentLength", total},
                       {"chunkLength", done - reported}});
          // reported holds the byte count of the last event, so chunkLength is the bytes since
          // then, not the size of one curl chunk.
          reported = done;
        },
        &p.cancelled);
    if (!staged) return fail(staged.error());
    app.emit_to(window, "updater://download-progress", {{"rid", rid}, {"event", "Finished"}});
    p.staged = std::move(*staged);
    return {};
  };
  auto off_the_workers = [this](const Invocation& call, std::function<Result<Json>()> step) -> Result<Json> {
    // The command answers null at once, and the real answer goes through `reply` when the job
    // ends, so command handling does not wait on the network.
    auto reply = answer_later(call);
    // Once stopping, no new job is started and the deferred reply fails as cancelled.
    if (stopping_) {
      reply(fail(std::string(kCancelled)));
      return nullptr;
    }
    run_job([reply, step = std::move(step)] { reply(step()); });
    return nullptr;
  };
  table["check"] = [check_step, off_the_workers](App& app, const Invocation& call) -> Result<Json> {
    return off_the_workers(call, [&app, check_step] { return check_step(app); });
  };
  // A download (and install) of update `rid`, on a job thread: the page's cancel reaches it there.
  auto downloading = [this, download_step, off_the_workers](bool and_install) {
    return [this, download_step, off_the_workers, and_install](App& app, const Invocation& call) -> Result<Json> {
      auto rid = decode_arg<uint32_t>(call, "rid");
      if (!rid) return fail(rid.error());
      auto p = pending(*rid);
      if (!p) return fail(p.error());
      // The counter rises before the job is queued, so a cancel sent right after this command
      // already sees it.
      ++(*p)->downloads;
      return off_the_workers(call, [this, &app, window = call.window, rid = *rid, p = *p, download_step,
                                    and_install]() -> Result<Json> {
        // busy serialises the jobs for one rid and makes the install command refuse while a job
        // holds it.
        std::lock_guard busy(p->busy);
        auto ok = download_step(app, window, rid, *p);
        // The install runs only after a successful download; a cancel or a failure skips it.
        if (ok && and_install) ok = install(*p->staged);
        // A cancel ends the downloads asked for before it, not one asked for later.
        if (--p->downloads == 0) p->cancelled = false;
        if (!ok) return fail(ok.error());
        return nullptr;
      });
    };
  };
  table["download"] = downloading(false);
  table["download_and_install"] = downloading(true);
  table["install"] = [this](App&, const Invocation& call) -> Result<Json> {
    auto rid = decode_arg<uint32_t>(call, "rid");
    if (!rid) return fail(rid.error());
    auto p = pending(*rid);
    if (!p) return fail(p.error());
    // try_lock rather than lock, so a running download makes install fail at once instead of
    // waiting.
    std::unique_lock busy((*p)->busy, std::try_to_lock);
    if (!busy) return fail("the update is still downloading");
    if (!(*p)->staged) return fail("the update has not been downloaded");
    if (auto ok = install(*(*p)->staged); !ok) return fail(ok.error());
    return nullptr;
  };
  table["cancel"] = [this](App&, const Invocation& call) -> Result<Json> {
    auto rid = decode_arg<uint32_t>(call, "rid");
    if (!rid) return fail(rid.error());
    auto p = pending(*rid);
    if (!p) return fail(p.error());
    // A cancel with no download running is dropped, so it cannot stop a download started
    // afterwards.
    if ((*p)->downloads > 0) (*p)->cancelled = true;
    return nullptr;
  };
}

}  // namespace shell::plugins
