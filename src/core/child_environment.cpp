#include "core/child_environment.h"

namespace corvane::core {

base::Environment environment_without_credentials() {
  base::Environment environment = base::current_environment();
  for (const char* name : {"CORVANE_API_KEY", "CORVANE_TOKEN", "CORVANE_MCP_TOKEN"})
    environment.erase(name);
  return environment;
}

} // namespace corvane::core
