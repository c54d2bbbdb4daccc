#include "collector/confirmation.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;

// The installer words the obstacles in its own way, and judges the answer on its first 32 bytes.
constexpr core::Refusals install_refusals{
    .cannot_ask =
        {ErrorCategory::usage, "collector_confirmation_required",
         "cannot install the collector because {obstacle}; review the steps with --dry-run, "
         "then pass --yes"},
    .declined = {ErrorCategory::declined, "collector_install_declined",
                 "the collector install was declined"},
    .failed = {ErrorCategory::application, "collector_confirmation_failed",
               "could not read the confirmation: {cause}"},
    .obstacles = {.no_input = "--no-input forbids the confirmation prompt",
                  .no_terminal = "no terminal is available to confirm"},
};

constexpr size_t answer_limit = 32;

} // namespace

void check_consent_is_possible(const core::Consent& consent, bool stdin_is_spent) {
  core::require_consent_possible(consent, install_refusals, stdin_is_spent);
}

void confirm_install(const core::Consent& consent, std::string_view question) {
  core::confirm(consent, {.text = std::string(question), .answer_limit = answer_limit},
                install_refusals);
}

void fail_install_declined() { core::fail_declined(install_refusals); }

} // namespace corvane::collector
