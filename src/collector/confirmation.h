#pragma once

#include "core/confirmation.h"

namespace corvane::collector {

/// An install changes the host as root, so it needs `--yes` or a yes on the terminal. This fails
/// with `collector_confirmation_required` when it could have neither, so that a mode can give up
/// before it sends a request. `stdin_is_spent` says that standard input has carried something else.
void check_consent_is_possible(const core::Consent& consent, bool stdin_is_spent = false);

/// Asks unless `--yes` was given, and returns only on a yes. `question` is terminal-safe.
void confirm_install(const core::Consent& consent, std::string_view question);

[[noreturn]] void fail_install_declined();

} // namespace corvane::collector
