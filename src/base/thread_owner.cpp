#include "base/thread_owner.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::base {

void ThreadOwner::fail(const char* what) {
  const std::string message =
      fmt::format("{} is called on a thread other than the one that owns it\n", what);
  std::fputs(message.c_str(), stderr);
  std::abort();
}

} // namespace corvane::base
