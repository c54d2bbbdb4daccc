#include "base/files.h"

#include "base/directory.h"
#include "base/error.h"
#include "base/path.h"
#include "base/random.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::base {

namespace {

void inherit_ownership(int file, const struct stat& existing) {
  if (::fchown(file, existing.st_uid, existing.st_gid) == 0) return;
  if (errno != EPERM || ::geteuid() == 0) throw SystemError(errno);
}

} // namespace

bool is_regular_file(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> read_file_beside_parent(const std::string& path, std::string_view label,
                                                   size_t limit) {
  const std::string name = file_name(path);
  if (name.empty()) throw Error("{} path must have a final component", label);

  const std::string parent = parent_path(path);
  const auto directory = with_context(fmt::format("failed to open {} parent {}", label, parent),
                                      [&] { return open_directory(parent); });
  if (!directory) return std::nullopt;
  return read_local_file_safely(*directory, name, path, label, limit);
}

std::optional<std::string> read_local_file_safely(const Descriptor& directory,
                                                  const std::string& name, std::string_view path,
                                                  std::string_view label, size_t limit) {
  // Without O_NONBLOCK a FIFO planted at the name would block the open.
  Descriptor file;
  try {
    file = open_file_beneath(directory, name, O_RDONLY | O_NONBLOCK);
  } catch (SystemError& error) {
    if (error.number() == ENOENT) return std::nullopt;
    error.add_context(fmt::format("failed to open {} {} safely", label, path));
    throw;
  }

  struct stat status{};
  if (::fstat(file.get(), &status) != 0) {
    throw SystemError(errno, "failed to inspect safely opened local file");
  }
  if (!S_ISREG(status.st_mode)) throw Error("refusing to use non-regular {} {}", label, path);

  std::string bytes = with_context("failed to read safely opened local file",
                                   [&] { return read_up_to(file.get(), limit + 1); });
  if (bytes.size() > limit) throw Error("{} exceeds the {}-byte local file limit", path, limit);
  return bytes;
}

TemporaryFile::TemporaryFile(const Descriptor& directory, std::string_view prefix, mode_t mode)
    : directory_(directory), guard_([this] { remove(); }) {
  const DeferredFatalSignals deferred;
  while (!file_) {
    name_ = std::string(prefix) + random_alphanumeric(6);
    try {
      file_ = open_file_beneath(directory, name_, O_WRONLY | O_CREAT | O_EXCL, mode);
    } catch (const SystemError& error) {
      if (error.number() != EEXIST) throw;
    }
  }
}

TemporaryFile::~TemporaryFile() { remove(); }

void TemporaryFile::remove() const {
  if (file_) ::unlinkat(directory_.get(), name_.c_str(), 0);
}

void TemporaryFile::commit(const std::string& final_name) {
  check_system_call(::fsync(file_.get()));
  rename_beneath(directory_, name_, final_name);
  file_.close();
  sync_directory(directory_);
}

void replace_file_atomically(const std::string& path, std::string_view bytes,
                             ReplacementMode mode) {
  if (file_name(path).empty()) throw SystemError(EISDIR);
  const auto directory = open_directory(parent_path(path));
  if (!directory) throw SystemError(ENOENT);
  replace_file_beneath(*directory, path, bytes, mode);
}

void replace_file_beneath(const Descriptor& directory, const std::string& path,
                          std::string_view bytes, ReplacementMode mode) {
  const std::string name = file_name(path);
  const auto existing = inspect_beneath(directory, name);
  if (existing && S_ISLNK(existing->st_mode)) throw Error("refusing to replace symlink {}", path);

  const bool secret = mode == ReplacementMode::secret;
  TemporaryFile replacement(directory, "." + name + ".", secret ? 0600 : 0666);
  if (existing) {
    if (!secret) check_system_call(::fchmod(replacement.descriptor(), existing->st_mode & 07777));
    inherit_ownership(replacement.descriptor(), *existing);
  }
  write_all(replacement.descriptor(), bytes);
  replacement.commit(name);
}

Descriptor open_lock_file(const std::string& path) {
  return Descriptor(check_system_call(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)));
}

Descriptor wait_for_lock(const std::string& path, std::string_view label) {
  with_context(fmt::format("failed to create {} lock directory", label),
               [&] { create_directories(parent_path(path)); });
  Descriptor file = with_context(fmt::format("failed to open {} lock", label),
                                 [&] { return open_lock_file(path); });
  if (TEMP_FAILURE_RETRY(::flock(file.get(), LOCK_EX)) != 0) {
    const int error = errno;
    throw SystemError(error, fmt::format("failed to lock {}", label));
  }
  return file;
}

} // namespace corvane::base
