#include "commands/mcp/mcp.h"

#include "core/input.h"

namespace corvane::commands {

namespace {

constexpr size_t input_limit = 1'048'576;

constexpr core::InputFailures input_failures{
    .unopenable = {ErrorCategory::application, "mcp_local_failed", "{cause}"},
    .unreadable = {ErrorCategory::application, "mcp_local_failed", "{cause}"},
    .too_large = {ErrorCategory::usage, "input_too_large", "input exceeds the {limit}-byte limit"},
    .not_utf8 = {ErrorCategory::application, "mcp_local_failed", "{cause}"},
    .size_in_details = true,
};

constexpr core::Failure<3> local_project_mismatch{
    ErrorCategory::usage, "mcp_local_project_mismatch",
    "The local .corvane project {0}/{1} on {2} belongs to a different organization or server than "
    "the selected login. Select `--org {0}` and `--base-url {2}`, or supply a project explicitly "
    "to override the local default."};

} // namespace

mcp::CredentialChoice choose_mcp_credential(const Context& context) {
  return mcp::choose_credential(context.target, mcp::Credentials::any);
}

std::string read_mcp_input(const Context& context, const args::Argument& text,
                           const args::Argument& file) {
  using Kind = core::InputSource::Kind;
  const auto path = context.arguments.value(file);
  const core::InputSource source =
      context.arguments.has(text) ? core::InputSource{Kind::argument, context.arguments.text(text)}
      : path                      ? core::InputSource{Kind::file, *path}
                                  : core::InputSource{Kind::standard_input};
  return core::read_input(source, input_limit, input_failures);
}

void pass_on(const Context& context, const args::Argument& argument, std::string_view key,
             json::Object& arguments) {
  if (const auto value = context.arguments.value(argument)) arguments.set(key, *value);
}

project::DefaultProject default_project(const mcp::CredentialChoice& choice,
                                        const json::Object& arguments) {
  if (arguments.contains("project")) return {};
  return {project::default_data_dir, choice.origin, choice.organization, local_project_mismatch};
}

void add_default_project(const project::DefaultProject& project, mcp::WorkflowSession& session,
                         json::Object& arguments) {
  if (auto name = project.confirm([&] { return session.organization(); }))
    arguments.set("project", *name);
}

void call_for_project(const mcp::CredentialChoice& choice, const mcp::WorkflowTool& tool,
                      json::Object arguments, const std::function<void(json::Value)>& use) {
  const project::DefaultProject project = default_project(choice, arguments);
  const auto session = mcp::open_workflow_session(choice);
  add_default_project(project, *session, arguments);
  use(session->call(tool, std::move(arguments)));
}

args::Command mcp_command() {
  return {
      .name = "mcp",
      .about = "Query telemetry, and call Corvane's hosted MCP tools",
      .long_after_help =
          R"(The credential is `CORVANE_API_KEY`, else `CORVANE_MCP_TOKEN` unless `--org` is given, else your saved sign-in.

Examples:
  corvane mcp query schema
  corvane mcp query run 'SELECT count(*) FROM records' --start 24h
  corvane mcp tools search dashboard)",
      .subcommands =
          args::commands(mcp_tools_command(), mcp_call_command(), mcp_query_command(),
                         mcp_projects_command(), mcp_context_command(), mcp_link_command()),
  };
}

} // namespace corvane::commands
