#include "mcp/tools.h"
#include "commands/mcp/mcp.h"

namespace corvane::commands {

namespace {

constexpr args::Argument query_argument{
    .name = "QUERY", .help = "Text to find in the available tools", .required = true};

json::Array discover_tools(const Context& context) {
  return mcp::open_workflow_session(choose_mcp_profile(context))->tools;
}

void print_tool_catalogue(const Context& context, const json::Array& tools) {
  if (!context.presentation.is_human()) return core::print_records(context.presentation, tools);
  core::print_stdout_line(mcp::render_tool_catalogue(tools));
}

json::Value named_tool(const Context& context) {
  return mcp::find_tool(discover_tools(context), context.arguments.text(tool_name_argument));
}

void list(const Context& context) { print_tool_catalogue(context, discover_tools(context)); }

void search(const Context& context) {
  print_tool_catalogue(
      context, mcp::search_tools(discover_tools(context), context.arguments.text(query_argument)));
}

void show_info(const Context& context) {
  const json::Value tool = named_tool(context);
  core::print_result(context.presentation, tool, mcp::render_tool_info(tool));
}

void show_schema(const Context& context) {
  core::print_json_or_text(context.presentation, named_tool(context)["inputSchema"]);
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
      .subcommands =
          {
              {.name = "list",
               .about = "List every available tool",
               .run = action(list, Output::list)},
              {.name = "search",
               .about = "Search tool names and descriptions",
               .arguments = {query_argument},
               .run = action(search, Output::list)},
              {.name = "info",
               .about = "Explain what a tool does and summarize its inputs",
               .arguments = {tool_name_argument},
               .run = action(show_info)},
              {.name = "schema",
               .about = "Show the JSON input accepted by one tool",
               .arguments = {tool_name_argument},
               .run = action(show_schema)},
          },
  };
}

} // namespace corvane::commands
