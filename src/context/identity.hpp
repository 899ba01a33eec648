/*
 * Fixed names, origins and port of the app. kVersion takes its text from QELT_VERSION, which the
 * build must define for this header to compile.
 */
#pragma once
#include <string_view>

#include "shell/context.hpp"

namespace context {

inline constexpr std::string_view kProductName = "QELT";
inline constexpr std::string_view kVersion = QELT_VERSION;
inline constexpr std::string_view kIdentifier = "org.qelt.desktop";
inline constexpr std::string_view kExecutable = "qelt-desktop";
inline constexpr std::string_view kDescription = "QELT Desktop - Social Gaming Platform";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr int kDevServerPort = 5173;

shell::Identity identity();

}  // namespace context
