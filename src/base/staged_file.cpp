#include "base/staged_file.h"

#include "base/descriptor.h"
#include "base/directory.h"
#include "base/environment.h"
#include "base/error.h"
#include "base/path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::base {

namespace {

std::string name_pattern(std::string_view prefix, std::string_view suffix) {
  const std::string directory = nonempty_environment_variable("TMPDIR").value_or("/tmp");
  return join_path(absolute_path(directory), fmt::format("{}XXXXXX{}", prefix, suffix));
}

} // namespace

StagedFile::StagedFile(std::string_view prefix, std::string_view suffix, std::string_view bytes)
    : path_(name_pattern(prefix, suffix)), guard_([this] { remove(); }) {
  const Descriptor file(
      check_system_call(::mkostemps(path_.data(), static_cast<int>(suffix.size()), O_CLOEXEC)));
  try {
    write_all(file.get(), bytes);
  } catch (const SystemError& error) {
    remove();
    throw WriteError(error.number());
  }
}

void StagedFile::remove() const { ::unlink(path_.c_str()); }

} // namespace corvane::base
