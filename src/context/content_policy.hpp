#pragma once
#include "context/settings.hpp"
#include "shell/context.hpp"

namespace context {

// The content policy of every page, in directive order; host names come from `settings`.
shell::ContentPolicy content_policy(const Settings& settings);

}  // namespace context
