#pragma once

// Disconnecting a directory from its project. The platform is never contacted, and the user's own
// ignore rules stay. Failures are `Error`s.

#include "project/file_transaction.h"

#include <vector>

namespace corvane::project {

/// Paths, as they are shown.
struct CleanupChanges {
  std::vector<std::string> remove;
  std::vector<std::string> update;
};

struct ProjectCleanupPlan {
  struct Step {
    FileSnapshot snapshot;
    std::optional<std::string> replacement = {}; ///< none to remove the file
  };

  DataDirectory directory;
  std::vector<Step> steps = {};

  CleanupChanges changes() const;
};

/// None when there is nothing to clean.
std::optional<ProjectCleanupPlan> plan_project_cleanup(std::string_view data_dir);

/// Changes nothing when a file differs from the plan. The result leaves out files that had
/// vanished.
CleanupChanges apply_project_cleanup(const ProjectCleanupPlan& plan);

std::string render_cleanup_plan(std::string_view header, const CleanupChanges& changes);

} // namespace corvane::project
