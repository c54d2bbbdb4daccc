#include "project/transient_file.h"

#include "base/directory.h"
#include "base/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::project {

std::optional<TransientFile> create_transient_file(const base::Descriptor& directory,
                                                   std::string_view purpose, NameCounter& counter) {
  constexpr uint64_t attempts = 16;
  const uint64_t first = counter.fetch_add(attempts);
  for (uint64_t number = first; number < first + attempts; ++number) {
    const std::string name = fmt::format(".corvane-cli-{}-{}-{}", purpose, ::getpid(), number);
    try {
      return TransientFile{
          name, base::open_file_beneath(directory, name, O_RDWR | O_CREAT | O_EXCL, 0666)};
    } catch (const base::SystemError& error) {
      if (error.number() != EEXIST) throw;
    }
  }
  return std::nullopt;
}

} // namespace corvane::project
