#pragma once

// What happens before an `api` request may be sent.

#include "commands/context.h"
#include "platform/records/api_keys.h"
#include "platform/request.h"

namespace corvane::commands {

void confirm_api_deletion(std::string_view kind, std::string_view id, const core::Consent& consent);

/// A sign-in can never hold the scope of an administrative group, so it is not even tried.
void require_admin_api_key(std::string_view group, platform::ApiKeyScope scope);

struct InitializedProject {
  platform::Api api;
  std::string project_id;
};

/// For a group that takes this directory's project when its PROJECT_ID is left out.
InitializedProject connect_to_initialized_project(const config::TargetOptions& target);

} // namespace corvane::commands
