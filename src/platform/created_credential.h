#pragma once

// Checks on a token or key that the platform has just created. It exists whatever they find, so
// they fail with the partial `api_mutation_binding_mismatch`. `kind` is "read token", "API key" or
// the like.

#include "base/uuid.h"

namespace corvane::platform {

[[noreturn]] void fail_created_credential_mismatch(std::string_view kind,
                                                   std::string_view expected);

void check_created_credential_project(std::string_view kind, std::string_view requested,
                                      const base::Uuid& answered);
void check_created_token_value(std::string_view kind, std::string_view token);

} // namespace corvane::platform
