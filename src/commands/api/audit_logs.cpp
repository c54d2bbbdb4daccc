#include "platform/records/audit_logs.h"
#include "commands/api/endpoint.h"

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

} // namespace corvane::commands
