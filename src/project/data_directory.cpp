#include "project/data_directory.h"

#include "base/directory.h"
#include "base/error.h"
#include "base/fatal_signals.h"
#include "base/files.h"
#include "base/path.h"
#include "project/ignore_rules.h"
#include "project/transient_file.h"

#include <fcntl.h>

#include <cerrno>

namespace corvane::project {

namespace {

using base::Error;
using base::with_context;

base::Descriptor open_existing_directory(const std::string& path) {
  if (auto directory = base::open_directory(path)) return std::move(*directory);
  throw base::SystemError(ENOENT);
}

/// The type bits of an entry, which is not a symbolic link; none when it does not exist.
std::optional<mode_t> type_unless_linked(const base::Descriptor& directory, const std::string& name,
                                         std::string_view label, std::string_view path) {
  const auto status = with_context(fmt::format("failed to inspect {} {}", label, path),
                                   [&] { return base::inspect_beneath(directory, name); });
  if (!status) return std::nullopt;
  if (S_ISLNK(status->st_mode)) throw Error("refusing to use symlinked {} {}", label, path);
  return status->st_mode & S_IFMT;
}

std::optional<mode_t> type_unless_linked(const DataDirectory& directory, const ProjectFile& file) {
  return type_unless_linked(directory.descriptor, std::string(file.name), file.label,
                            file.path_in(directory.path));
}

/// Looks through the parent, because lstat(2) follows a link whose path ends in a slash.
void refuse_symlinked_path(std::string_view path, std::string_view label) {
  const std::string name = base::file_name(path);
  const auto parent = with_context(fmt::format("failed to inspect {} {}", label, path),
                                   [&] { return base::open_directory(base::parent_path(path)); });
  if (parent && !name.empty()) type_unless_linked(*parent, name, label, path);
}

DataDirectory create_data_dir(const std::string& path) {
  refuse_symlinked_path(path, "project data directory");
  return with_context(fmt::format("failed to create {}", path), [&] {
    base::create_directories(path);
    const std::string name = base::file_name(path);
    if (name.empty()) return DataDirectory{path, open_existing_directory(path)};
    const base::Descriptor parent = open_existing_directory(base::parent_path(path));
    return DataDirectory{path, base::open_file_beneath(parent, name, O_PATH | O_DIRECTORY)};
  });
}

void probe_for_writing(const DataDirectory& directory) {
  static NameCounter counter;
  with_context(fmt::format("project data directory {} is not writable", directory.path), [&] {
    const base::DeferredFatalSignals deferred; // or the probe could outlive us
    const auto probe = create_transient_file(directory.descriptor, "write-probe", counter);
    if (!probe) throw Error("could not allocate a unique project-data write probe");
    base::remove_beneath(directory.descriptor, probe->name);
  });
}

void write_ignore_rules(const DataDirectory& directory) {
  type_unless_linked(directory, ignore_file);
  const std::string path = ignore_file.path_in(directory.path);
  const std::string existing = with_context(fmt::format("failed to read {}", path), [&] {
    return base::read_local_file_safely(directory.descriptor, std::string(ignore_file.name), path,
                                        "project file", ignore_file.limit)
        .value_or("");
  });
  if (existing.ends_with(generated_ignore_block)) return;
  with_context(fmt::format("failed to write {}", path), [&] {
    base::replace_file_beneath(directory.descriptor, path, merge_project_gitignore(existing),
                               base::ReplacementMode::permissive);
  });
}

} // namespace

std::string ProjectFile::path_in(std::string_view data_dir) const {
  return base::join_path(data_dir, name);
}

std::optional<DataDirectory> open_project_data_dir(std::string_view data_dir) {
  const std::string path(data_dir);
  const std::string name = base::file_name(path);
  const std::string failure = fmt::format("failed to open project data directory {}", path);
  if (name.empty()) {
    if (!base::is_absolute_path(path)) {
      throw Error("project data directory must have a final path component");
    }
    return with_context(failure,
                        [&] { return DataDirectory{path, open_existing_directory(path)}; });
  }

  const auto parent = with_context("failed to open project data directory parent",
                                   [&] { return base::open_directory(base::parent_path(path)); });
  if (!parent) return std::nullopt;
  auto directory = with_context(failure + " without following links",
                                [&] { return base::open_directory_beneath(*parent, name); });
  if (!directory) return std::nullopt;
  return DataDirectory{path, std::move(*directory)};
}

std::optional<std::string> open_project_file(const DataDirectory& directory,
                                             const ProjectFile& file) {
  return open_project_file(directory, file, file.path_in(directory.path));
}

std::optional<std::string> open_project_file(const DataDirectory& directory,
                                             const ProjectFile& file, std::string_view path) {
  const std::string name(file.name);
  const auto type = type_unless_linked(directory.descriptor, name, file.label, path);
  if (!type) return std::nullopt;
  if (!S_ISREG(*type)) throw Error("refusing to use non-regular {} {}", file.label, path);
  return base::read_local_file_safely(directory.descriptor, name, path, file.label, file.limit);
}

DataDirectory write_project_files(std::string_view data_dir) {
  DataDirectory directory = create_data_dir(std::string(data_dir));
  probe_for_writing(directory);
  write_ignore_rules(directory);
  if (type_unless_linked(directory, credentials_file) == mode_t{S_IFDIR}) {
    throw Error("refusing to replace project credential directory {}",
                credentials_file.path_in(data_dir));
  }
  return directory;
}

} // namespace corvane::project
