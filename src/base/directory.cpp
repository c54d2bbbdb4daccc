#include "base/directory.h"

#include "base/error.h"
#include "base/path.h"
#include "base/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvane::base {

namespace {

constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::optional<Descriptor> unless_missing(int descriptor) {
  if (descriptor < 0 && errno == ENOENT) return std::nullopt;
  return Descriptor(check_system_call(descriptor));
}

/// One component without a slash, opened with O_NOFOLLOW, cannot resolve outside its directory.
const char* single_component(const std::string& name) {
  if (name == ".." || contains(name, '/') || contains(name, '\0')) throw SystemError(EINVAL);
  return name.c_str();
}

Descriptor create_and_open(const Descriptor& directory, const std::string& name) {
  with_context("failed to create agent settings directory",
               [&] { create_directory_beneath(directory, name); });
  return open_file_beneath(directory, name, directory_flags);
}

} // namespace

std::optional<Descriptor> open_directory(const std::string& path) {
  return unless_missing(::open(path.c_str(), directory_flags));
}

std::optional<Descriptor> open_settings_directory_nofollow(const std::string& path, bool create) {
  const auto names = path_components(absolute_path(path));
  if (std::ranges::count(names, "..") > 0) throw Error("agent settings path may not contain `..`");

  Descriptor current(with_context("failed to open filesystem root",
                                  [] { return check_system_call(::open("/", directory_flags)); }));
  for (const std::string& name : names) {
    auto next =
        with_context(fmt::format("refusing to follow symlink in agent settings path at {}", name),
                     [&] { return open_directory_beneath(current, name); });
    if (!next && !create) return std::nullopt;
    current = next ? std::move(*next) : create_and_open(current, name);
  }
  return current;
}

std::optional<Descriptor> open_directory_beneath(const Descriptor& directory,
                                                 const std::string& name) {
  return unless_missing(
      ::openat(directory.get(), single_component(name), directory_flags | O_NOFOLLOW));
}

void create_directory_beneath(const Descriptor& directory, const std::string& name, mode_t mode) {
  const std::string bare_name(trim_trailing_bytes(name, "/"));
  check_system_call(::mkdirat(directory.get(), single_component(bare_name), mode));
}

Descriptor open_file_beneath(const Descriptor& directory, const std::string& name, int flags,
                             mode_t mode) {
  return Descriptor(check_system_call(::openat(directory.get(), single_component(name),
                                               flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode)));
}

std::optional<struct stat> inspect_beneath(const Descriptor& directory, const std::string& name) {
  struct stat status{};
  if (::fstatat(directory.get(), single_component(name), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    return status;
  }
  if (errno == ENOENT) return std::nullopt;
  throw SystemError(errno);
}

mode_t mode_beneath(const Descriptor& directory, const std::string& name) {
  const auto status = inspect_beneath(directory, name);
  if (!status) throw SystemError(ENOENT);
  return status->st_mode & 07777;
}

void remove_beneath(const Descriptor& directory, const std::string& name) {
  check_system_call(::unlinkat(directory.get(), single_component(name), 0));
}

void rename_beneath(const Descriptor& directory, const std::string& from, const std::string& to) {
  check_system_call(
      ::renameat(directory.get(), single_component(from), directory.get(), single_component(to)));
}

void link_beneath(const Descriptor& directory, const std::string& from, const std::string& to) {
  check_system_call(
      ::linkat(directory.get(), single_component(from), directory.get(), single_component(to), 0));
}

void sync_directory(const Descriptor& directory) {
  // An O_PATH descriptor cannot be flushed.
  const Descriptor readable = open_file_beneath(directory, ".", O_RDONLY | O_DIRECTORY);
  check_system_call(::fsync(readable.get()));
}

void create_directories(const std::string& path) {
  if (open_directory(path)) return;
  if (const std::string parent = parent_path(path); parent != path) create_directories(parent);
  if (::mkdir(path.c_str(), 0777) == 0) return;
  const int error = errno;
  if (error != EEXIST || !open_directory(path)) throw SystemError(error);
}

std::string current_directory() {
  const std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  if (!path) throw SystemError(errno);
  return path.get();
}

std::string absolute_path(const std::string& path) {
  return is_absolute_path(path) ? path : join_path(current_directory(), path);
}

std::optional<std::string> canonical_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::optional<std::string>(resolved.get()) : std::nullopt;
}

} // namespace corvane::base
