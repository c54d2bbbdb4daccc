#pragma once

// Connecting a directory to a project. Everything that can be checked locally is checked before the
// platform is changed, and a failure after that says what may have been left behind.

#include "project/current_project.h"
#include "project/init_arguments.h"

namespace corvane::project {

struct InitContext {
  config::TargetOptions target;
  bool no_input = false;
  bool human_output = true; ///< whether to announce the result on standard error
  /// As the MCP server reported it. It has to be known when the target names an organization.
  std::optional<std::string> credential_organization = {};
};

/// Chooses or creates the project, asking for what the arguments leave open, creates a write token
/// and writes the project files. Throws `Error`, often without a code.
CurrentProject initialize_project(const InitArgs& args, const InitContext& context);

/// The same with a sign-in that was just made, whatever the environment holds. The project is
/// created unless it is listed.
CurrentProject initialize_after_signup(const config::StoredOAuthProfile& profile,
                                       const std::string& name, bool human_output);

} // namespace corvane::project
