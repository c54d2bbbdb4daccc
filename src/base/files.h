#pragma once

// Files that another local user or program may influence. They are read with a limit, never through
// a symbolic link or anything but a regular file, and they are replaced only atomically.

#include "base/descriptor.h"
#include "base/fatal_signals.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::base {

/// True also for a symbolic link to one.
bool is_regular_file(const std::string& path);

/// None when the file or its directory does not exist. `label` names the kind of file in messages.
std::optional<std::string> read_file_beside_parent(const std::string& path, std::string_view label,
                                                   size_t limit);

/// The same for `name` in an open directory; `path` is for messages only.
std::optional<std::string> read_local_file_safely(const Descriptor& directory,
                                                  const std::string& name, std::string_view path,
                                                  std::string_view label, size_t limit);

/// A file created exclusively, and removed again unless it is given its final name, also when a
/// signal ends the process. Like a `FatalSignalGuard`, it belongs to the main thread.
class TemporaryFile {
public:
  /// The name is `prefix` and six random letters and digits. `directory` must outlive the object.
  TemporaryFile(const Descriptor& directory, std::string_view prefix, mode_t mode);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& name() const { return name_; }
  int descriptor() const { return file_.get(); }

  /// Flushes the file, renames it over `final_name` and flushes the directory.
  void commit(const std::string& final_name);

private:
  void remove() const;

  const Descriptor& directory_;
  std::string name_;
  Descriptor file_;
  FatalSignalGuard guard_;
};

enum class ReplacementMode {
  secret,     ///< mode 0600, whatever was there
  permissive, ///< the existing file's mode, else 0666 before the umask
};

/// Leaves the old file or the new one, whole, whatever happens. Refuses a symbolic link.
void replace_file_atomically(const std::string& path, std::string_view bytes, ReplacementMode mode);

/// The same for the last component of `path`, in an open directory.
void replace_file_beneath(const Descriptor& directory, const std::string& path,
                          std::string_view bytes, ReplacementMode mode);

/// Opens a file that exists only to be locked. It is created when missing, and never truncated. Its
/// lock is exclusive and advisory, and is held until the descriptor is closed.
Descriptor open_lock_file(const std::string& path);

/// Creates the lock file and its directories, and waits for its lock. `label` names what it guards.
Descriptor wait_for_lock(const std::string& path, std::string_view label);

} // namespace corvane::base
