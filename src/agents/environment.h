#pragma once

#include "base/process.h"

namespace corvane::agents {

/// Our own environment without the credentials in it, for an agent that must not have them.
inline base::Environment environment_without_credentials() {
  base::Environment environment = base::current_environment();
  for (const char* name : {"CORVANE_API_KEY", "CORVANE_TOKEN", "CORVANE_MCP_TOKEN"})
    environment.erase(name);
  return environment;
}

} // namespace corvane::agents
