#include "collector/confirmation.h"

#include "core/errors.h"

namespace corvane::collector {

using core::ErrorCategory;

void check_consent_is_possible(const core::Consent& consent, bool stdin_is_spent) {
  if (consent.yes || (!stdin_is_spent && !core::obstacle_to_asking(consent))) return;
  core::fail(
      ErrorCategory::usage, "collector_confirmation_required",
      "cannot install the collector because {}; review the steps with --dry-run, then pass --yes",
      consent.no_input ? "--no-input forbids the confirmation prompt"
                       : "no terminal is available to confirm");
}

void confirm_install(const core::Consent& consent, std::string_view question) {
  constexpr size_t answer_limit = 32;
  check_consent_is_possible(consent);
  try {
    if (consent.yes || core::ask_yes_no(fmt::format("{} [y/N] ", question), answer_limit)) return;
  } catch (const base::Error& error) {
    core::fail(ErrorCategory::application, "collector_confirmation_failed",
               "could not read the confirmation: {}", error.chain());
  }
  fail_install_declined();
}

void fail_install_declined() {
  core::fail(ErrorCategory::declined, "collector_install_declined",
             "the collector install was declined");
}

} // namespace corvane::collector
