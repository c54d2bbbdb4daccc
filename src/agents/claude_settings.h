#pragma once

// Claude Code's settings.json, which telemetry and the Gateway share. Failures are `Error`s.

#include "json/value.h"

namespace corvane::agents {

json::Value parse_claude_settings(std::string_view text);

/// Every value is kept exactly, but members come out in key order.
std::string claude_settings_text(const json::Object& settings);

/// `env`, which is added when it is missing. Null when it is not an object.
json::Object* claude_env_of(json::Object& settings);

/// Also removes `env` itself when that leaves it empty.
void remove_from_claude_env(json::Object& settings, std::string_view name);

} // namespace corvane::agents
