#pragma once

// Work inside a directory that is held open, so that nobody can swap a component of its path for
// a symbolic link between two steps. Failures are `SystemError`s unless a message is given.

#include "base/descriptor.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace corvane::base {

/// Follows symbolic links within `path`. None when it does not exist.
std::optional<Descriptor> open_directory(const std::string& path);

/// Walks `path` from the root without following any symbolic link, and refuses "..". None when a
/// component is missing and `create` is false.
std::optional<Descriptor> open_settings_directory_nofollow(const std::string& path, bool create);

// Each `name` below is a single component. A symbolic link at it is never followed.

/// None when the name does not exist.
std::optional<Descriptor> open_directory_beneath(const Descriptor& directory,
                                                 const std::string& name);

/// Fails also when the name exists.
void create_directory_beneath(const Descriptor& directory, const std::string& name,
                              mode_t mode = 0777);

/// `flags` and `mode` are those of open(2).
Descriptor open_file_beneath(const Descriptor& directory, const std::string& name, int flags,
                             mode_t mode = 0600);

/// None when the name does not exist.
std::optional<struct stat> inspect_beneath(const Descriptor& directory, const std::string& name);

/// The permission bits. Fails also when the name does not exist.
mode_t mode_beneath(const Descriptor& directory, const std::string& name);

/// Removes anything but a directory.
void remove_beneath(const Descriptor& directory, const std::string& name);

/// Replaces whatever has the name `to`.
void rename_beneath(const Descriptor& directory, const std::string& from, const std::string& to);

/// Gives a file a second name. Fails when that name is taken.
void link_beneath(const Descriptor& directory, const std::string& from, const std::string& to);

/// Flushes the directory's entries to stable storage.
void sync_directory(const Descriptor& directory);

/// Creates `path` and its missing parents, with mode 0777 before the umask.
void create_directories(const std::string& path);

std::string current_directory();

/// `path`, joined to the current directory when it is relative.
std::string absolute_path(const std::string& path);

/// Absolute, with every symbolic link resolved. None when that cannot be done.
std::optional<std::string> canonical_path(const std::string& path);

} // namespace corvane::base
