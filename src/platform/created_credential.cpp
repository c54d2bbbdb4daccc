#include "platform/created_credential.h"

#include "base/text.h"
#include "core/errors.h"

namespace corvane::platform {

void fail_created_credential_mismatch(std::string_view kind, std::string_view expected) {
  core::fail({core::ErrorCategory::partial, "api_mutation_binding_mismatch"},
             "{} creation succeeded, but the response did not match {}; inspect and revoke the "
             "unused credential in Corvane before retrying",
             kind, expected);
}

void check_created_credential_project(std::string_view kind, std::string_view requested,
                                      const base::Uuid& answered) {
  if (answered.to_string() != requested)
    fail_created_credential_mismatch(kind, "the requested project");
}

void check_created_token_value(std::string_view kind, std::string_view token) {
  if (token.empty() || !base::is_visible_ascii(token))
    fail_created_credential_mismatch(kind, "a usable one-time token value");
}

} // namespace corvane::platform
