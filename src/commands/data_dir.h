#pragma once

#include "args/command.h"
#include "project/data_directory.h"

namespace corvane::commands {

/// For every command that acts on a directory's project.
constexpr args::Argument data_dir_option{
    .name = "--data-dir",
    .value_name = "DATA_DIR",
    .help = "Directory that holds the project file",
    .path = true,
    .default_value = project::default_data_dir,
    .inherited = true,
};

} // namespace corvane::commands
