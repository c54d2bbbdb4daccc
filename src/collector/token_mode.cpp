#include "base/environment.h"
#include "base/unicode.h"
#include "collector/checks.h"
#include "collector/confirmation.h"
#include "collector/modes.h"
#include "collector/runner.h"
#include "core/errors.h"

#include <unistd.h>

namespace corvane::collector {

namespace {

using core::ErrorCategory;

constexpr size_t token_size_limit = 4096;

std::string token_from_stdin() {
  return base::with_context("could not read the enrollment token from standard input", [] {
    std::string text = base::read_up_to(STDIN_FILENO, token_size_limit + 1);
    base::require_utf8(text);
    return text;
  });
}

std::string token_from_environment() {
  const auto text = base::environment_variable(enrollment_token_variable);
  return text && base::is_utf8(*text) ? *text : "";
}

std::string read_enrollment_token(bool from_stdin) {
  const std::string text = from_stdin ? token_from_stdin() : token_from_environment();
  if (text.size() > token_size_limit) {
    throw base::Error("the enrollment token is longer than {} bytes", token_size_limit);
  }
  const std::string_view token = base::trim(text);
  if (token.empty()) {
    core::fail({ErrorCategory::usage, "collector_token_required"},
               "--endpoint needs an enrollment token from that server's operator: pipe it in with "
               "--token-stdin or set {}; or omit --endpoint to enroll through your Corvane login",
               enrollment_token_variable);
  }
  if (!is_bearer_token_text(token)) {
    throw base::Error("the enrollment token has characters a bearer token cannot contain");
  }
  return std::string(token);
}

} // namespace

InstallReport install_with_enrollment_token(const InstallOptions& options,
                                            const InstallPlan& plan) {
  const std::string& endpoint = *options.endpoint;
  const InstallStep enroll = enroll_step(endpoint, options.enroll);
  if (options.dry_run) {
    const PlanListing listing = list_plan(plan, std::nullopt, enroll);
    return {dry_run_data(plan, listing, {}),
            fmt::format("Dry run: these steps would install the collector with {}:\n{}",
                        plan.package_manager, listing.lines)};
  }

  const std::string token = core::with_code({ErrorCategory::usage, "collector_token_invalid"}, [&] {
    return read_enrollment_token(options.token_stdin);
  });
  check_consent_is_possible(options.consent, options.token_stdin);
  confirm_install(
      options.consent,
      fmt::format("Install the collector service on this host and enroll it with {}?", endpoint));
  run_install_steps(plan);
  run_install_step(plan, enroll, token);

  const bool no_start = options.enroll.no_start;
  return {installed_data(plan, supervisor_service, no_start, {{"endpoint", endpoint}}),
          fmt::format("Installed the collector and enrolled it with {}.\n{}", endpoint,
                      service_hint(supervisor_service, no_start))};
}

} // namespace corvane::collector
