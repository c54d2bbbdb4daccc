#include "commands/mcp/mcp.h"
#include "core/browser.h"
#include "mcp/results.h"

namespace corvane::commands {

namespace {

constexpr args::Argument trace_id_argument{
    .name = "TRACE_ID", .help = "Trace ID to show in Corvane", .required = true};
constexpr args::Argument open_flag{
    .name = "--open", .help = "Open the link in the default browser instead of printing it"};
constexpr args::Argument query_option{.name = "--query",
                                      .value_name = "QUERY",
                                      .help = "Filter expression to include in the Corvane link"};
constexpr args::Argument since_option{.name = "--since",
                                      .value_name = "SINCE",
                                      .help = "Earliest time to include in the Corvane link"};
constexpr args::Argument until_option{
    .name = "--until", .value_name = "UNTIL", .help = "Latest time to include in the Corvane link"};

void present_link(const Context& context, const mcp::WorkflowTool& tool, json::Object arguments) {
  const bool open = context.arguments.has(open_flag);
  if (open) arguments.set("handoff", true);
  pass_on(context, mcp_project_option, "project", arguments);

  call_for_project(
      choose_mcp_credential(context), tool, std::move(arguments), [&](const json::Value& result) {
        const mcp::LinkResult link = mcp::read_link_result(result, open);
        if (open) {
          if (link.reason) core::print_stderr_line(*link.reason);
          mcp::locally([&] { core::open_browser(link.url); });
        }
        const json::Value url = link.handoff ? json::Value() : link.url.to_string();
        core::print_result(context.presentation,
                           json::Object{{"handoff", link.handoff}, {"opened", open}, {"url", url}},
                           open ? "Opened Corvane in your browser." : link.url.to_string());
      });
}

void link_to_trace(const Context& context) {
  present_link(context, mcp::workflow::trace_link,
               {{"trace_id", context.arguments.text(trace_id_argument)}});
}

void link_to_project(const Context& context) {
  json::Object arguments;
  pass_on(context, query_option, "query", arguments);
  pass_on(context, since_option, "since", arguments);
  pass_on(context, until_option, "until", arguments);
  present_link(context, mcp::workflow::project_link, std::move(arguments));
}

} // namespace

args::Command mcp_link_command() {
  return {
      .name = "link",
      .about = "Print or open a link into Corvane",
      .long_after_help = R"(Examples:
  corvane mcp link trace 4bf92f3577b34da6a3ce929d0e0e4736 --open
  corvane mcp link project --project checkout)",
      .subcommands = args::commands(
          args::Command{.name = "trace",
                        .about = "Link to one trace by its 32-character trace ID",
                        .arguments = {trace_id_argument, mcp_project_option, open_flag},
                        .run = action(link_to_trace)},
          args::Command{.name = "project",
                        .about = "Link to a project live-view/filter page",
                        .arguments = {mcp_project_option, query_option, since_option, until_option,
                                      open_flag},
                        .run = action(link_to_project)}),
  };
}

} // namespace corvane::commands
