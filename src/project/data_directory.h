#pragma once

// The directory that connects a working directory to a project. It may have come with a cloned
// repository, so neither it nor a file in it is ever reached through a symbolic link. Failures are
// `Error`s.

#include "base/descriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::project {

constexpr const char* default_data_dir = ".corvane";

struct ProjectFile {
  std::string_view name;
  std::string_view label; ///< names the kind of file in messages
  size_t limit;

  std::string path_in(std::string_view data_dir) const;
};

constexpr ProjectFile credentials_file{"corvane_credentials.json", "project credential file",
                                       65'536};
constexpr ProjectFile ignore_file{".gitignore", "project ignore file", 1'048'576};

struct DataDirectory {
  std::string path; ///< for messages only
  base::Descriptor descriptor;
};

/// None when the directory does not exist.
std::optional<DataDirectory> open_project_data_dir(std::string_view data_dir);

/// The bytes of a regular file; none when it does not exist.
std::optional<std::string> open_project_file(const DataDirectory& directory,
                                             const ProjectFile& file);

/// The same for a file that has been moved aside, and that messages still call `path`.
std::optional<std::string> open_project_file(const DataDirectory& directory,
                                             const ProjectFile& file, std::string_view path);

/// Creates the directory, puts the ignore rules in place and checks that the credentials file could
/// be written. It does not write that file.
DataDirectory write_project_files(std::string_view data_dir);

} // namespace corvane::project
