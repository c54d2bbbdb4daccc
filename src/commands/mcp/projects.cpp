#include "base/text.h"
#include "commands/mcp/mcp.h"
#include "mcp/results.h"

namespace corvane::commands {

namespace {

void list_projects(const Context& context) {
  const auto session = mcp::open_workflow_session(choose_mcp_credential(context));
  const json::Value result = session->call(mcp::workflow::project_list);
  if (!context.presentation.is_human())
    return core::print_records(context.presentation, mcp::project_list_records(result));
  const auto lines = mcp::project_list_lines(result);
  core::print_stdout_line(lines.empty() ? "No readable projects." : base::join(lines, "\n"));
}

} // namespace

args::Command mcp_projects_command() {
  return {
      .name = "projects",
      .about = "List projects available to the current login",
      .run = action(list_projects, Output::list),
  };
}

} // namespace corvane::commands
