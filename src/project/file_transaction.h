#pragma once

// Changes to a project file that were planned earlier, perhaps before a question to the user. None
// of them overwrites or removes bytes that the plan did not see: the file is moved aside before it
// is checked, and a new one arrives by a hard link, which fails when the name is taken. Failures
// are `Error`s.

#include "base/error.h"
#include "project/data_directory.h"

namespace corvane::project {

/// A file, and its bytes when the plan was made.
struct FileSnapshot {
  ProjectFile file;
  std::string bytes;
};

/// None when the file does not exist.
std::optional<FileSnapshot> take_snapshot(const DataDirectory& directory, const ProjectFile& file);

/// A file that has vanished passes.
void check_unchanged_since_plan(const DataDirectory& directory, const FileSnapshot& snapshot);

base::Error changed_since_plan_error(std::string_view path);

/// Replaces the file and keeps its mode, or removes it when there is no replacement. False when it
/// had vanished, and nothing was done.
bool apply_project_file_cleanup(const DataDirectory& directory, const FileSnapshot& snapshot,
                                const std::optional<std::string>& replacement);

/// Creates a file that did not exist when the repair was planned.
void create_missing_project_file(const DataDirectory& directory, const ProjectFile& file,
                                 std::string_view bytes);

} // namespace corvane::project
