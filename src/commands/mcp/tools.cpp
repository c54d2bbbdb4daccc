#include "mcp/tools.h"
#include "commands/mcp/mcp.h"

namespace corvane::commands {

namespace {

constexpr args::Argument query_argument{
    .name = "QUERY", .help = "Text to find in the available tools", .required = true};

void print_tool_catalogue(const Context& context, const json::Array& tools) {
  if (!context.presentation.is_human()) return core::print_records(context.presentation, tools);
  core::print_stdout_line(mcp::render_tool_catalogue(tools));
}

json::Value named_tool(const Context& context, const json::Array& tools) {
  return mcp::find_tool(tools, context.arguments.text(tool_name_argument));
}

void search(const Context& context, const json::Array& tools) {
  print_tool_catalogue(context, mcp::search_tools(tools, context.arguments.text(query_argument)));
}

void show_info(const Context& context, const json::Array& tools) {
  const json::Value tool = named_tool(context, tools);
  core::print_result(context.presentation, tool, mcp::render_tool_info(tool));
}

void show_schema(const Context& context, const json::Array& tools) {
  core::print_json_or_text(context.presentation, named_tool(context, tools)["inputSchema"]);
}

/// Prints before the session is closed, which can be slow.
auto with_tools(void (*print)(const Context&, const json::Array&)) {
  return [print](const Context& context) {
    print(context, mcp::open_workflow_session(choose_mcp_credential(context))->tools);
  };
}

} // namespace

args::Command mcp_tools_command() {
  return {
      .name = "tools",
      .about = "Find the MCP tools that your credential can use",
      .long_after_help = R"(Examples:
  corvane mcp tools list
  corvane mcp tools search dashboard
  corvane mcp tools info query_run
  corvane mcp tools schema query_run)",
      .subcommands = args::commands(
          args::Command{.name = "list",
                        .about = "List every available tool",
                        .run = action(with_tools(print_tool_catalogue), Output::list)},
          args::Command{.name = "search",
                        .about = "Search tool names and descriptions",
                        .arguments = {query_argument},
                        .run = action(with_tools(search), Output::list)},
          args::Command{.name = "info",
                        .about = "Explain what a tool does and summarize its inputs",
                        .arguments = {tool_name_argument},
                        .run = action(with_tools(show_info))},
          args::Command{.name = "schema",
                        .about = "Show the JSON input accepted by one tool",
                        .arguments = {tool_name_argument},
                        .run = action(with_tools(show_schema))}),
  };
}

} // namespace corvane::commands
