#include "base/text.h"
#include "commands/mcp/mcp.h"
#include "mcp/results.h"

namespace corvane::commands {

namespace {

struct ContextReport {
  static constexpr auto json_order = json::MemberOrder::sorted;
  mcp::TokenContext identity;
  json::Nullable<std::string> region;
  std::string server;
};
JSON_RECORD(ContextReport, identity, region, server);

std::string describe_user(const mcp::TokenContext& identity) {
  if (identity.user_name && identity.user_email)
    return fmt::format("{} <{}>", identity.user_name->text(), identity.user_email->text());
  if (identity.user_name) return identity.user_name->text();
  if (identity.user_email) return identity.user_email->text();
  return "service credential";
}

std::string describe(const ContextReport& report) {
  const auto& project = report.identity.project;
  return fmt::format(
      "{}Server: {}\nOrganization: {}\nIdentity: {}\nProject: {}\nScopes: {}",
      report.region ? fmt::format("Region: {}\n", base::ascii_upper(*report.region)) : "",
      report.server, report.identity.organization_name.text(), describe_user(report.identity),
      project ? fmt::format("{} ({})",
                            project->project_name ? project->project_name->text() : "unknown name",
                            project->id.text())
              : "organization-wide",
      base::join(report.identity.scopes, ", "));
}

} // namespace

void report_login_context(const Context& context, mcp::Credentials credentials) {
  const auto choice = mcp::choose_credential(context.target, credentials);
  const auto session = mcp::open_workflow_session(choice);
  ContextReport report{
      .identity = mcp::read_token_context(session->call(mcp::workflow::token_info)),
      .region = {}, // a hosted origin's, below
      .server = mcp::mcp_endpoint_url(choice.origin),
  };
  if (const auto region = config::Region::from_hosted_base_url(choice.origin))
    report.region.emplace(region->code);
  core::print_result(context.presentation, report, describe(report));
}

args::Command mcp_context_command() {
  return {
      .name = "context",
      .about = "Show the current server, organization, and login context",
      .run = action(
          [](const Context& context) { report_login_context(context, mcp::Credentials::any); }),
  };
}

} // namespace corvane::commands
