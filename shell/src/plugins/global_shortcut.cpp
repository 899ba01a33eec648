/*
 * Turns accelerator text such as "Ctrl+Shift+KeyL" into an Accelerator with modifier bits, a
 * canonical key name and an X11 keysym name, and lets the plug-in track what it has registered
 * with the backend. parse_accelerator splits on '+', maps every part but the last through
 * modifier_of, and resolves the last part through key_of. key_of handles letters, digits, F1–F24
 * and numpad digits by rule, and every other key through the kNamedKeys table. The plug-in keeps a
 * list of accelerators the backend accepted, so that on_exit can unregister them.
 */
#include "plugins/global_shortcut.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace shell::plugins {
namespace {

// Lowers ASCII letters only. The cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One non-alphanumeric key: the name that text() prints, the keysym handed to the backend, and
// other spellings accepted on input.
struct NamedKey {
  const char* name;    // canonical
  const char* keysym;  // X11 keysym name
  // Up to three extra spellings; unused slots are null and are skipped by key_of.
  std::array<const char*, 3> aliases;
};

// Keys beyond letters, digits and function keys; names compare without case.
constexpr NamedKey kNamedKeys[] = {
    {"Space", "space", {"Spacebar", nullptr, nullptr}},
    {"Backquote", "grave", {"`", nullptr, nullptr}},
    {"Minus", "minus", {"-", nullptr, nullptr}},
    {"Equal", "equal", {"=", nullptr, nullptr}},
    {"BracketLeft", "bracketleft", {"[", nullptr, nullptr}},
    {"BracketRight", "bracketright", {"]", nullptr, nullptr}},
    {"Backslash", "backslash", {"\\", nullptr, nullptr}},
    {"Semicolon", "semicolon", {";", nullptr, nullptr}},
    {"Quote", "apostrophe", {"'", nullptr, nullptr}},
    {"Comma", "comma", {",", nullptr, nullptr}},
    {"Period", "period", {".", nullptr, nullptr}},
    {"Slash", "slash", {"/", nullptr, nullptr}},
    {"ArrowUp", "Up", {"Up", nullptr, nullptr}},
    {"ArrowDown", "Down", {"Down", nullptr, nullptr}},
    {"ArrowLeft", "Left", {"Left", nullptr, nullptr}},
    {"ArrowRight", "Right", {"Right", nullptr, nullptr}},
    {"Enter", "Return", {"Return", nullptr, nullptr}},
    {"Tab", "Tab", {nullptr, nullptr, nullptr}},
    {"Escape", "Escape", {"Esc", nullptr, nullptr}},
    {"Backspace", "BackSpace", {nullptr, nullptr, nullptr}},
    {"Delete", "Delete", {"Del", nullptr, nullptr}},
    {"Insert", "Insert", {nullptr, nullptr, nullptr}},
    {"Home", "Home", {nullptr, nullptr, nullptr}},
    {"End", "End", {nullptr, nullptr, nullptr}},
    {"PageUp", "Prior", {nullptr, nullptr, nullptr}},
    {"PageDown", "Next", {nullptr, nullptr, nullptr}},
    {"PrintScreen", "Print", {nullptr, nullptr, nullptr}},
    {"ScrollLock", "Scroll_Lock", {nullptr, nullptr, nullptr}},
    {"Pause", "Pause", {nullptr, nullptr, nullptr}},
    {"ContextMenu", "Menu", {nullptr, nullptr, nullptr}},
    {"NumpadAdd", "KP_Add", {nullptr, nullptr, nullptr}},
    {"NumpadSubtract", "KP_Subtract", {nullptr, nullptr, nullptr}},
    {"NumpadMultiply", "KP_Multiply", {nullptr, nullptr, nullptr}},
    {"NumpadDivide", "KP_Divide", {nullptr, nullptr, nullptr}},
    {"NumpadDecimal", "KP_Decimal", {nullptr, nullptr, nullptr}},
    {"NumpadEnter", "KP_Enter", {nullptr, nullptr, nullptr}},
};

// Expects an already lowered name. Several spellings map to one bit, so "Ctrl" and "CmdOrCtrl"
// both give kControl.
std::optional<uint8_t> modifier_of(const std::string& name) {
  if (name == "control" || name == "ctrl" || name == "commandorcontrol" || name == "cmdorctrl")
    return kControl;
  if (name == "alt" || name == "option") return kAlt;
  if (name == "shift") return kShift;
  if (name == "super" || name == "meta" || name == "command" || name == "cmd") return kSuper;
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns {canonical key, keysym}. Letters come back as {"L", "l"}, digits as {"7", "7"}, and both
// the bare and the web-code forms are accepted ("l" and "KeyL", "7" and "Digit7").
std::optional<std::pair<std::string, std::string>> key_of(std::string_view token) {
  const std::string name = lower(token);
  auto letter = [](char c) { return std::pair{std::string(1, char(std::toupper(c))), std::string(1, c)}; };
  auto digit = [](char c) { return std::pair{std::string(1, c), std::string(1, c)}; };
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return letter(name[0]);
  // Exactly "key" plus one letter, so "keyab" falls through to the table and matches nothing.
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') return letter(name[3]);
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return digit(name[0]);
  if (name.size() == 6 && name.starts_with("digit") && all_digits(name.substr(5))) return digit(name[5]);
  // At most two digits: a longer number is no function key and would not fit an int.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && all_digits(name.substr(1)) &&
      name[1] != '0') {
    // stoi sees at most two digits, and the second character is never '0'. "f07" and "f0" are
    // therefore rejected, while "f10" passes because only the first digit is checked.
    int n = std::stoi(name.substr(1));
    // "f25" through "f99" skip this return and then find no table entry, so they end as unknown
    // keys.
    if (n >= 1 && n <= 24) return std::pair{"F" + std::to_string(n), "F" + std::to_string(n)};
  }
  // Only one digit is accepted: "numpad5" gives {"Numpad5", "KP_5"}.
  if (name.size() == 7 && name.starts_with("numpad") && all_digits(name.substr(6)))
    return std::pair{"Numpad" + name.substr(6), "KP_" + name.substr(6)};
  // Both the canonical name and each alias are lowered before comparing, so "arrowup", "UP" and
  // "Up" all resolve to {"ArrowUp", "Up"}.
  for (const auto& key : kNamedKeys) {
    bool match = name == lower(key.name);
    for (const char* alias : key.aliases) match = match || (alias && name == lower(alias));
    if (match) return std::pair{std::string(key.name), std::string(key.keysym)};
  }
  return std::nullopt;
}

}  // namespace

// Fixed modifier order makes every spelling print the same. For example, "shift+ctrl+keyl" parses
// to bits 1|4 and prints "Control+Shift+L".
std::string Accelerator::text() const {
  std::string out;
  for (auto [bit, name] :
       {std::pair{kControl, "Control"}, {kAlt, "Alt"}, {kShift, "Shift"}, {kSuper, "Super"}})
    if (modifiers & bit) out += std::string(name) + "+";
  return out + key;
}

// A '+' can never be a key, since it always splits. "Ctrl++" yields the parts "Ctrl", "" and "",
// and fails on the empty middle part.
Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return fail("the accelerator is empty");
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    parts.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator accelerator;
  // Every part except the last must be a modifier. Repeating a modifier only ORs the same bit
  // again, so "Ctrl+Control+A" equals "Ctrl+A".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return fail("an empty part before '+'");
    auto bit = modifier_of(lower(parts[i]));
    if (!bit) return fail("unknown modifier '" + std::string(parts[i]) + "'");
    accelerator.modifiers |= *bit;
  }
  std::string_view last = parts.back();
  if (last.empty()) return fail("no key after the last '+'");
  // Rejects inputs such as "Ctrl+Shift", whose last part names a modifier rather than a key.
  if (modifier_of(lower(last))) return fail("no key, only modifiers");
  auto key = key_of(last);
  if (!key) return fail("unknown key '" + std::string(last) + "'");
  accelerator.key = std::move(key->first);
  accelerator.keysym = std::move(key->second);
  return accelerator;
}

// The accelerator text is passed to the backend unchanged. It is remembered only when the backend
// reports success, so on_exit never unregisters a failed registration.
Status GlobalShortcutPlugin::register_shortcut(App& app, const std::string& accelerator,
                                               ShortcutHandler handler) {
  auto ok = app.backend().register_shortcut(accelerator, std::move(handler));
  if (ok) registered_.push_back(accelerator);
  return ok;
}

// Drops every matching entry from the list before asking the backend, so the entry is forgotten
// even if the backend call fails.
Status GlobalShortcutPlugin::unregister_shortcut(App& app, const std::string& accelerator) {
  std::erase(registered_, accelerator);
  return app.backend().unregister_shortcut(accelerator);
}

void GlobalShortcutPlugin::on_exit(App& app) {
  // Passive grabs die with the connection anyway; a portal session does not, so say goodbye.
  for (const auto& accelerator : registered_) (void)app.backend().unregister_shortcut(accelerator);
  registered_.clear();
}

}  // namespace shell::plugins
