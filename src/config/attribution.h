#pragma once

// How this copy was installed and what started it, as far as the environment tells.

#include "http/headers.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::config {

/// "npm", "pypi" or "native".
std::string_view cli_distribution();

/// The task itself when it is one of the known categories, else "other".
std::string_view setup_task_category(const std::optional<std::string>& task);

/// The id of the set-up attempt that a coding agent is running, if it is running one.
std::optional<std::string> agent_setup_attempt_id();

enum class AuthEntrypoint { auth, signup, setup };

/// For sign-in requests to the platform's own origin, and no others.
http::Headers build_attribution_headers(AuthEntrypoint entrypoint);

constexpr std::string_view setup_attempt_header = "x-corvane-cli-setup-attempt-id";

} // namespace corvane::config
