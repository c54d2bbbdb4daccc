#include "collector/install.h"

#include "collector/checks.h"
#include "collector/host.h"
#include "collector/modes.h"

namespace corvane::collector {

InstallReport install_collector(const InstallOptions& options) {
  check_architecture();
  if (options.endpoint) validate_enrollment_endpoint(*options.endpoint, options.enroll.plaintext);
  const std::string_view repository = repository_base(options.repo_url);
  if (options.enroll.ca_file) check_ca_file(*options.enroll.ca_file);

  InstallPlan plan{.human = options.human, .package_manager = find_package_manager()};
  plan.sudo = sudo_prefix(options.consent.no_input);
  plan.steps = package_steps(plan.package_manager, repository);

  if (options.endpoint) return install_with_enrollment_token(options, plan);
  if (options.unmanaged) return install_unmanaged_collector(options, plan);
  return install_managed_collector(options, plan);
}

} // namespace corvane::collector
