#pragma once

// Which server and credential an MCP session uses: `CORVANE_API_KEY`; else, when no `--org` is
// given, `CORVANE_MCP_TOKEN`; else the saved sign-in.

#include "config/target.h"
#include "mcp/workflow.h"

namespace corvane::mcp {

/// Runs `action`; an `Error` from it that has no code yet becomes `mcp_local_failed`.
template <class Action> decltype(auto) locally(Action&& action) {
  return core::with_code({core::ErrorCategory::application, "mcp_local_failed"},
                         std::forward<Action>(action));
}

enum class Credentials { any, sign_in_only };

struct CredentialChoice {
  std::string origin;
  std::optional<std::string> organization = {};
  /// From the environment. None means the saved sign-in.
  std::optional<std::string> bearer = {};
};

/// Reads the environment and the profile file, and nothing else.
CredentialChoice choose_credential(const config::TargetOptions& target, Credentials credentials);

/// An API key must belong to the organization that was asked for.
std::unique_ptr<WorkflowSession> open_workflow_session(const CredentialChoice& choice,
                                                       McpDeadlines deadlines = {});

/// `CORVANE_API_KEY`, failing with `api_key_invalid`.
std::optional<std::string> environment_api_key();

} // namespace corvane::mcp
