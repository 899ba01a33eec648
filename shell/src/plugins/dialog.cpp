/*
 * Decodes the page's open and save options into a FileDialogRequest, then runs the process-wide
 * chooser on the main thread. The chooser's answer is turned into JSON: null when the user cancels
 * or nothing was picked, an array of paths when multiple was requested, and otherwise the first
 * path as a string.
 */
#include "plugins/dialog.hpp"

#include <mutex>

#include "shell/app.hpp"

namespace shell::plugins {
namespace {

// Guards the chooser, which set_file_chooser may replace from a different thread than the one
// running the commands.
std::mutex chooser_mutex;
FileChooser chooser;

// A missing or null options argument becomes an empty object, so every field keeps its default.
// Each key may be absent or null, but a present value of the wrong type fails and names
// "options.<key>".
Result<FileDialogRequest> decode_request(const Invocation& call, bool save) {
  auto options = decode_arg<std::optional<Json>>(call, "options");
  if (!options) return fail(options.error());
  FileDialogRequest request;
  request.save = save;
  const Json o = options->value_or(Json::object());
  if (!o.is_object()) return fail(argument_error(call.command, "options", "expected an object"));
  auto text = [&](const char* key, std::string& out) -> Status {
    if (!o.contains(key) || o[key].is_null()) return {};
    if (!o[key].is_string())
      return fail(argument_error(call.command, std::string("options.") + key, "expected a string"));
    out = o[key].get<std::string>();
    return {};
  };
  auto flag = [&](const char* key, bool& out) -> Status {
    if (!o.contains(key) || o[key].is_null()) return {};
    if (!o[key].is_boolean())
      return fail(argument_error(call.command, std::string("options.") + key, "expected a boolean"));
    out = o[key].get<bool>();
    return {};
  };
  // All four lookups run, left to right, before any result is checked, and the first failure in
  // that order is reported; the partly filled request is then discarded.
  for (auto ok : {text("title", request.title), text("defaultPath", request.default_path),
                  flag("multiple", request.multiple), flag("directory", request.directory)})
    if (!ok) return fail(ok.error());
  if (o.contains("filters") && !o["filters"].is_null()) {
    // The same error covers every malformed filter shape: a non-array, an entry without a string
    // name or an array of extensions, or an extension that is not a string.
    auto bad = fail(argument_error(call.command, "options.filters", "expected a list of {name, extensions}"));
    if (!o["filters"].is_array()) return bad;
    for (const auto& f : o["filters"]) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return bad;
      DialogFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return bad;
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  // A save dialog always picks a single file, whatever the page asked for.
  if (save) request.multiple = request.directory = false;
  return request;
}

Result<Json> run(App& app, const FileDialogRequest& request) {
  // Copies the chooser under the lock, so the dialog runs without holding the mutex and a
  // concurrent replacement does not affect a call already in progress.
  FileChooser choose;
  {
    std::lock_guard lock(chooser_mutex);
    choose = chooser;
  }
  if (!choose) return fail("no file chooser is available on this platform");
  // Waits for the chooser's result from the main thread.
  auto picked = app.on_main([&] { return choose(request); }).get();
  if (!picked) return fail(picked.error());
  if (!*picked || (*picked)->empty()) return nullptr;
  // With multiple, a pick of ["a", "b"] returns that array; without it, only "a" is returned, even
  // if the chooser gave back several paths.
  if (request.multiple) return Json(**picked);
  return Json((*picked)->front());
}

}  // namespace

void set_file_chooser(FileChooser next) {
  std::lock_guard lock(chooser_mutex);
  chooser = std::move(next);
}

void DialogPlugin::register_commands(CommandTable& table) {
  // Open and save differ only in the save flag passed to decoding.
  table["open"] = [](App& app, const Invocation& call) -> Result<Json> {
    auto request = decode_request(call, false);
    if (!request) return fail(request.error());
    return run(app, *request);
  };
  table["save"] = [](App& app, const Invocation& call) -> Result<Json> {
    auto request = decode_request(call, true);
    if (!request) return fail(request.error());
    return run(app, *request);
  };
}

}  // namespace shell::plugins
