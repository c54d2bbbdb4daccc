#pragma once

// What happens before an `api` request may be sent.

#include "commands/context.h"
#include "platform/request.h"

namespace corvane::commands {

void confirm_api_deletion(std::string_view kind, std::string_view id, const core::Consent& consent);

/// A sign-in can never hold the scopes of the administrative groups, so it is not even tried.
void require_admin_api_key(std::string_view group);

struct InitializedProject {
  platform::Api api;
  std::string project_id;
};

/// For `api alerts` without a project id.
InitializedProject connect_to_initialized_project(const config::TargetOptions& target);

} // namespace corvane::commands
