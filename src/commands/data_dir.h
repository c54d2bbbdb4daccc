#pragma once

#include "commands/context.h"
#include "project/current_project.h"
#include "project/data_directory.h"

namespace corvane::commands {

/// For every command that acts on a directory's project.
constexpr args::Argument data_dir_option{
    .name = "--data-dir",
    .value_name = "DATA_DIR",
    .help = "Directory containing the project file written by `corvane init`",
    .path = true,
    .default_value = project::default_data_dir,
    .inherited = true,
};

/// The project in that directory, as the platform confirms it.
inline project::CurrentProject current_project(const Context& context) {
  return project::resolve_current_project(context.arguments.text(data_dir_option), context.target);
}

} // namespace corvane::commands
