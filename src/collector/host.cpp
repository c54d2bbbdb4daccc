#include "collector/host.h"

#include "base/environment.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "collector/runner.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::collector {

namespace {

using core::ErrorCategory;

constexpr std::string_view architecture =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv)
    "riscv";
#elif defined(__powerpc__)
    "powerpc";
#elif defined(__s390x__)
    "s390x";
#else
    "this architecture";
#endif

bool is_root() {
  constexpr size_t output_limit = 4096;
  base::ProcessOptions options = installer_process({"id", "-u"});
  options.output = base::Stream::pipe;
  options.error = base::Stream::null;
  try {
    base::Child id(options);
    const std::string user = base::read_up_to(id.output.get(), output_limit);
    id.output.close();
    return id.wait().succeeded() && base::trim_bytes(user, " \t\n\f\r") == "0";
  } catch (const base::SystemError&) {
    return false;
  }
}

} // namespace

void check_architecture() {
  if (architecture == "amd64" || architecture == "arm64") return;
  core::fail({ErrorCategory::capability, "collector_platform_unsupported"},
             "the collector package is built for amd64 and arm64, not {}", architecture);
}

bool path_has_executable(std::string_view name) {
  const auto search_path = base::environment_variable("PATH");
  return search_path &&
         std::ranges::any_of(base::split(*search_path, ':'), [&](std::string_view directory) {
           return base::is_regular_file(base::join_path(directory, name));
         });
}

std::string_view find_package_manager() {
  for (const std::string_view name : {"apt-get", "dnf", "yum"}) {
    if (path_has_executable(name)) return name;
  }
  core::fail({ErrorCategory::capability, "collector_package_manager_missing"},
             "found none of apt-get, dnf, or yum on PATH; the collector is packaged for Debian, "
             "Ubuntu, RHEL, Fedora, and Amazon Linux");
}

Words sudo_prefix(bool no_input) {
  if (is_root()) return {};
  return no_input ? Words{"sudo", "-n"} : Words{"sudo"};
}

} // namespace corvane::collector
