/*
 * Implements the "open" command: it decodes the page's path, refuses any "with" program, checks
 * the link with check_openable, then asks the backend to open it on the main thread and waits for
 * the result. check_openable lowercases the scheme and admits only http or https followed by "//"
 * and more, or mailto with something after the colon, and never text holding NUL, CR or LF.
 */
#include "plugins/opener.hpp"

#include <cctype>

#include "shell/app.hpp"

namespace shell::plugins {

Status check_openable(std::string_view url) {
  auto colon = url.find(':');
  std::string scheme;
  if (colon != std::string_view::npos) {
    for (char c : url.substr(0, colon))
      scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  bool web = (scheme == "http" || scheme == "https") && url.substr(colon + 1).starts_with("//") &&
             url.size() > colon + 3;
  bool mail = scheme == "mailto" && url.size() > colon + 1;
  bool clean = url.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
  if ((web || mail) && clean) return {};
  return fail("Not allowed to open " + std::string(url) +
              ": only http, https and mailto links open outside the app");
}

void OpenerPlugin::register_commands(CommandTable& table) {
  table["open"] = [](App& app, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    auto with = decode_arg<std::optional<std::string>>(call, "with");
    if (!with) return fail(with.error());
    if (*with) return fail("Not allowed to open with a chosen program");
    if (auto ok = check_openable(*path); !ok) return fail(ok.error());
    auto opened = app.on_main([&app, url = *path] { return app.backend().open_url(url); }).get();
    if (!opened) return fail(opened.error());
    return nullptr;
  };
}

}  // namespace shell::plugins
