#pragma once

#include "mcp/client.h"

namespace corvane::mcp {

/// A tool that a curated command calls, and the properties that the command may send to it.
struct WorkflowTool {
  std::string_view name;
  std::string_view properties = {}; ///< separated by spaces
};

namespace workflow {

constexpr WorkflowTool query_run{"query_run", "query project start_timestamp end_timestamp"};
constexpr WorkflowTool query_schema{"query_schema_reference"};
constexpr WorkflowTool query_exceptions{"query_find_exceptions_in_file",
                                        "filepath project start_timestamp end_timestamp"};
constexpr WorkflowTool project_list{"project_list"};
constexpr WorkflowTool token_info{"token_info"};
constexpr WorkflowTool trace_link{"project_corvane_link", "trace_id project handoff"};
constexpr WorkflowTool project_link{"project_corvane_ui_link", "project query since until handoff"};
constexpr WorkflowTool wizard_link{project_link.name,
                                   "project query since until handoff wizard_return"};

} // namespace workflow

/// A connected client, and the tools that it was shown.
class WorkflowSession {
public:
  WorkflowSession(std::string_view origin, std::string credential, McpDeadlines deadlines = {})
      : client(origin, std::move(credential), deadlines), tools(client.list_tools()) {}

  /// The server's tools change without us, so the tool's schema is first held against what the
  /// command was built for, and nothing is sent when they differ. A tool that reports failure fails
  /// the call.
  json::Value call(const WorkflowTool& tool, json::Object arguments = {});

  /// The organization that the credential belongs to. The server is asked once.
  const std::string& organization();

  McpClient client;
  const json::Array tools;

private:
  std::optional<std::string> organization_;
};

} // namespace corvane::mcp
