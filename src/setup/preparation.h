#pragma once

// The wizard's first half: an account, and a directory that is connected to a project.

#include "setup/prompts.h"

namespace corvane::setup {

struct PreparedProject {
  /// It may come from a cloned repository, so it never decides where a credential is sent.
  project::LocalProjectTarget target;
  std::string url;
};

/// The directory's project if it is the one asked for. Without one, signs in and connects it.
PreparedProject prepare_project(const SetupRequest& request, bool no_input);

} // namespace corvane::setup
