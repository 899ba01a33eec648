#pragma once
// Commands and their argument decoding. A command's arguments are decoded before its body runs;
// a missing or mistyped key fails with a text naming the key and the command.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "shell/result.hpp"

namespace shell {

class App;

using Reply = std::function<void(Result<Json>)>;

struct Invocation {
  std::string command;  // as the page sent it
  std::string window;   // label of the calling window
  Json args = Json::object();
  Reply* reply = nullptr;  // the caller's answer, while the app runs the command (see `answer_later`)
  // Order of arrival, counted by the app before the call is queued: commands run on several workers,
  // so one whose effect must follow the page's order compares this.
  uint64_t sequence = 0;
  // Raw bytes the page sent beside the arguments (see IpcRequest::bytes); the command may take them.
  std::shared_ptr<std::string> bytes;
};

using Command = std::function<Result<Json>(App&, const Invocation&)>;

// For a command that answers once something slow has (the network): takes the caller's answer over.
// The command then returns at once, its own result ignored, and calls the reply exactly once, from
// any thread, so no worker waits meanwhile.
Reply answer_later(const Invocation& call);
using CommandTable = std::map<std::string, Command, std::less<>>;

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// How a JSON value becomes a T. Specialise for your own types (see `decode_arg`).
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& v) {
    if (!v.is_string()) return fail("expected a string");
    return v.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& v) {
    if (!v.is_boolean()) return fail("expected a boolean");
    return v.get<bool>();
  }
};

template <>
struct ArgDecoder<Json> {
  static Result<Json> decode(const Json& v) { return v; }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ArgDecoder<T> {
  static Result<T> decode(const Json& v) {
    // Only whole JSON numbers in range; 1.5, -1 for unsigned, "3" and true are refused.
    if (v.is_number_unsigned()) {
      auto n = v.get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) return fail("integer out of range");
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return fail("expected a non-negative integer");
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          return fail("integer out of range");
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
          return fail("integer out of range");
      }
      return static_cast<T>(n);
    }
    return fail("expected an integer");
  }
};

template <>
struct ArgDecoder<double> {
  static Result<double> decode(const Json& v) {
    if (!v.is_number()) return fail("expected a number");
    return v.get<double>();
  }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = ArgDecoder<T>::decode(v);
    if (!inner) return fail(inner.error());
    return std::optional<T>{std::move(*inner)};
  }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Decodes args[key]. Absent keys decode as null, so only optional<T> accepts them.
template <class T>
Result<T> decode_arg(const Invocation& call, std::string_view key) {
  static const Json null_value;
  const Json* value = &null_value;
  if (call.args.is_object()) {
    if (auto it = call.args.find(key); it != call.args.end()) value = &*it;
  }
  if constexpr (!is_optional_v<T>) {
    if (value->is_null()) return fail(argument_error(call.command, key, "missing required key " + std::string(key)));
  }
  auto decoded = ArgDecoder<T>::decode(*value);
  if (!decoded) return fail(argument_error(call.command, key, decoded.error()));
  return decoded;
}

}  // namespace shell
