#pragma once

// The questions of `init`, on standard error. One that is cancelled, or cannot be put, throws
// `Error`.

#include "project/init_arguments.h"
#include "project/platform_api.h"

namespace corvane::project {

InitMode ask_init_mode();

/// Asks until the answer is a valid name.
std::string ask_project_name();

ProjectListingEntry ask_for_project(const std::vector<ProjectListingEntry>& listing);

/// The same after `ask_init_mode`, where the user may also go back or settle on a new project. None
/// means a new project.
std::optional<ProjectListingEntry>
ask_for_project_or_new(const std::vector<ProjectListingEntry>& listing);

} // namespace corvane::project
