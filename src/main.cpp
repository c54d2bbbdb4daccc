#include "commands/root.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

/// A closed standard descriptor would be reused for the next file that we open, and output meant
/// for the user would land in that file.
bool open_standard_descriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != descriptor) return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return 1;
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a failed write instead
  std::signal(SIGCHLD, SIG_DFL); // were it inherited as ignored, children could not be waited for
  return corvane::commands::run_cli(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}
