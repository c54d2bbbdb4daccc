#pragma once

// The groups of `api`.

#include "args/command.h"

namespace corvane::commands {

args::Command api_alerts_command();
args::Command api_audit_logs_command();
args::Command api_billing_command();
args::Command api_channels_command();
args::Command api_dashboards_command();
args::Command api_group_mappings_command();
args::Command api_organizations_command();
args::Command api_projects_command();
args::Command api_scim_command();
args::Command api_variables_command();

} // namespace corvane::commands
