#include "commands/api/api.h"
#include "commands/api/endpoint.h"
#include "platform/records/audit_logs.h"
#include "platform/records/billing.h"
#include "platform/records/group_mappings.h"
#include "platform/records/organizations.h"

namespace corvane::commands {

namespace {

constexpr args::Argument start_time_option{.name = "--start-time",
                                           .value_name = "START_TIME",
                                           .help = "RFC3339 start time",
                                           .required = true};
constexpr args::Argument end_time_option{
    .name = "--end-time", .value_name = "END_TIME", .help = "RFC3339 end time"};
constexpr args::Argument action_option{
    .name = "--action", .value_name = "ACTION", .help = "Filter by audit log action"};
constexpr args::Argument period_offset_option{
    .name = "--period-offset",
    .value_name = "PERIOD_OFFSET",
    .help = "Billing period offset. Use 0 for current, -1 for previous",
    .integer = args::IntegerRange{INT32_MIN, INT32_MAX}};

/// The audit log takes times as "2026-01-01 00:00:00 +00:00".
std::string audit_log_time(const args::Matches& arguments, const args::Argument& option) {
  std::string text;
  try {
    text = base::DateTime::parse(arguments.text(option)).to_string();
  } catch (const base::Error&) {
    core::fail({ErrorCategory::usage, "api_timestamp_invalid"},
               "failed to parse {} as RFC3339 timestamp", option.name);
  }
  if (text.ends_with('Z')) text.replace(text.size() - 1, 1, "+00:00");
  text[text.find('T')] = ' ';
  return text.insert(text.find_last_of("+-"), " ");
}

base::FormFields audit_log_query(const args::Matches& arguments) {
  base::FormFields query{{"start_time", audit_log_time(arguments, start_time_option)}};
  if (arguments.has(end_time_option))
    query.emplace_back("end_time", audit_log_time(arguments, end_time_option));
  if (const auto action = arguments.value(action_option)) query.emplace_back("action", *action);
  return query;
}

base::FormFields billing_query(const args::Matches& arguments) {
  if (const auto offset = arguments.value(period_offset_option)) return {{"periodOffset", *offset}};
  return {};
}

} // namespace

args::Command api_audit_logs_command() {
  constexpr auto id = identifier("AUDIT_LOG_ID", "Audit-log ID returned by `api audit-logs list`");
  return {
      .name = "audit-logs",
      .about = "Work with audit logs",
      .after_help = "Browser sign-in cannot grant `organization:auditlog`. Set `CORVANE_API_KEY` "
                    "with that scope, then start with `corvane --beta api audit-logs list "
                    "--start-time 2026-01-01T00:00:00Z`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_auditlog},
      .subcommands = args::commands(
          expose(platform::list_audit_logs, {"list",
                                             "List audit logs",
                                             {start_time_option, end_time_option, action_option},
                                             audit_log_query}),
          expose(platform::get_audit_log, {"get", "Get one audit log", {id}})),
  };
}

args::Command api_billing_command() {
  return {
      .name = "billing",
      .about = "Work with billing",
      .after_help = "Browser sign-in cannot grant `organization:payment`. Set `CORVANE_API_KEY` "
                    "with that scope, then run `corvane --beta api billing usage`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_payment},
      .subcommands = args::commands(
          expose(platform::get_billing_usage,
                 {"usage", "Get billing usage", {period_offset_option}, billing_query})),
  };
}

args::Command api_group_mappings_command() {
  return {
      .name = "group-mappings",
      .about = "Work with self-hosted group mappings",
      .after_help = "Self-hosted instance administrators only. Set `CORVANE_API_KEY` with "
                    "`instance:admin`, then run `corvane --beta api group-mappings get`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::instance_admin},
      .subcommands = args::commands(
          expose(platform::get_group_mappings, {"get", "Get group mappings"}),
          expose(platform::update_group_mappings, {"update", "Replace group mappings from JSON"})),
  };
}

args::Command api_organizations_command() {
  constexpr auto id =
      identifier("ORGANIZATION_ID", "Organization ID returned by `api organizations list`");
  const Endpoint deletion{
      .name = "delete",
      .about = "Delete an organization after confirmation",
      .arguments = {id},
      .confirm_deleting = "organization",
      .long_after_help = R"(Example:
  corvane --beta api organizations delete 00000000-0000-0000-0000-000000000000 --yes

Without `--yes`, the CLI prompts before reading credentials or sending the delete request.)",
  };
  return {
      .name = "organizations",
      .about = "Work with organizations",
      .after_help =
          "Instance administrators only. Set `CORVANE_API_KEY` with `organization:admin`, then "
          "start with `corvane --beta api organizations list`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_admin},
      .subcommands = args::commands(
          expose(platform::list_organizations, {"list", "List organizations"}),
          expose(platform::create_organization, {"create", "Create an organization from JSON"}),
          expose(platform::get_organization, {"get", "Get one organization", {id}}),
          expose(platform::update_organization,
                 {"update", "Update an organization from JSON", {id}}),
          expose(platform::delete_organization, deletion)),
  };
}

} // namespace corvane::commands
