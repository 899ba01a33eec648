#pragma once
// Common vocabulary: JSON values and fallible results whose error is the text a page receives.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::json;
// Keeps keys in insertion order: for payloads whose key order a page may rely on.
using OrderedJson = nlohmann::ordered_json;

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace shell
