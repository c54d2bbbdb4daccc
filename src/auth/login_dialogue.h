#pragma once

// What a sign-in says to the user, all on standard error.

#include "auth/pending_login.h"

namespace corvane::auth {

void welcome();

/// The origin of the region that the user picks. Fails with `auth_target_required`.
std::string ask_for_region(bool no_input);

void wait_for_enter(std::string_view origin);

/// Opens the browser only when `interactive`.
void show_prompt(const AuthorizationPrompt& prompt, bool interactive);

void announce_success();

} // namespace corvane::auth
