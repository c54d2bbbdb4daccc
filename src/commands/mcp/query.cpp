#include "base/unicode.h"
#include "commands/mcp/mcp.h"
#include "mcp/query_window.h"
#include "mcp/results.h"

namespace corvane::commands {

namespace {

constexpr args::Argument query_argument{.name = "QUERY",
                                        .help = "SQL supplied directly as one argument"};
constexpr args::Argument file_option{
    .name = "--file", .value_name = "FILE", .help = "Read SQL from this file", .path = true};
constexpr args::Argument stdin_flag{.name = "--stdin",
                                    .help = "Read SQL explicitly from standard input"};
constexpr args::Argument filepath_argument{
    .name = "FILEPATH", .help = "Source path to find in exception stack traces", .required = true};
constexpr args::Argument start_option{
    .name = "--start",
    .value_name = "TIMESTAMP",
    .help = "Inclusive ISO time or lookback (24h, 7d) before --end; hosted default: 30m"};
constexpr args::Argument end_option{
    .name = "--end",
    .value_name = "TIMESTAMP",
    .help = "Inclusive ISO time or lookback before now; hosted default: now. Max range: 14d"};

std::string read_sql(const Context& context) {
  if (context.arguments.count_given({query_argument, file_option, stdin_flag}) != 1) {
    core::fail({ErrorCategory::usage, "mcp_query_source_invalid"},
               "select exactly one SQL source: the SQL argument, --file, or --stdin");
  }
  std::string sql = read_mcp_input(context, query_argument, file_option);
  if (base::trim(sql).empty())
    core::fail({ErrorCategory::usage, "mcp_query_empty"}, "SQL input must not be empty");
  return sql;
}

void scan(const Context& context, const mcp::CredentialChoice& choice,
          const mcp::WorkflowTool& tool, json::Object arguments) {
  const auto window = mcp::parse_query_window(
      {context.arguments.value(start_option), context.arguments.value(end_option)},
      base::DateTime::now());
  if (window.start) arguments.set("start_timestamp", window.start);
  if (window.end) arguments.set("end_timestamp", window.end);
  pass_on(context, mcp_project_option, "project", arguments);

  call_for_project(choice, tool, std::move(arguments), [&](json::Value result) {
    if (!context.presentation.is_human())
      return core::print_success_envelope(mcp::extract_tool_result(std::move(result)));
    core::print_stdout_line(
        fmt::format("Requested scan window:\n  start: {}\n  end: {}\n{}",
                    window.start.value_or("server default (hosted: 30 minutes before end)"),
                    window.end.value_or("server default (hosted: now)"),
                    mcp::render_query_result(std::move(result))));
  });
}

void run_query(const Context& context) {
  const auto choice = choose_mcp_credential(context);
  scan(context, choice, mcp::workflow::query_run, {{"query", read_sql(context)}});
}

void find_exceptions(const Context& context) {
  scan(context, choose_mcp_credential(context), mcp::workflow::query_exceptions,
       {{"filepath", context.arguments.text(filepath_argument)}});
}

void show_schema(const Context& context) {
  const auto session = mcp::open_workflow_session(choose_mcp_credential(context));
  json::Value result = session->call(mcp::workflow::query_schema);
  if (context.presentation.is_human())
    return core::print_stdout_line(mcp::render_text_result(result));
  core::print_success_envelope(mcp::extract_tool_result(std::move(result)));
}

} // namespace

args::Command mcp_query_command() {
  args::Command run{
      .name = "run",
      .about = "Run read-only SQL against Corvane telemetry",
      .long_after_help =
          R"(People see the first 20 rows; `--output json` gives them all. `corvane mcp query schema` describes the tables.

Examples:
  corvane mcp query run 'SELECT count(*) FROM records' --start 24h
  corvane --output json mcp query run --file report.sql --project checkout)",
      .arguments = {query_argument, file_option, stdin_flag, mcp_project_option, start_option,
                    end_option},
      .run = action(run_query),
  };
  args::Command schema{
      .name = "schema",
      .about = "Print the current query schema and SQL handbook",
      .run = action(show_schema),
  };
  args::Command exceptions{
      .name = "exceptions",
      .about = "Find recent exceptions whose stack trace contains a file path",
      .long_after_help = "Example:\n  corvane mcp query exceptions app/main.py --start 7d",
      .arguments = {filepath_argument, mcp_project_option, start_option, end_option},
      .run = action(find_exceptions),
  };
  return {
      .name = "query",
      .about = "Query telemetry with guided, read-only commands",
      .after_help = "These commands are backed by the three documented public query tools.",
      .subcommands = args::commands(run, schema, exceptions),
  };
}

} // namespace corvane::commands
