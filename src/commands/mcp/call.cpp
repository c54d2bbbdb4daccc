#include "commands/mcp/mcp.h"
#include "config/names.h"
#include "mcp/images.h"
#include "mcp/results.h"
#include "mcp/shorten.h"
#include "mcp/tools.h"

namespace corvane::commands {

namespace {

constexpr size_t answer_limit = 32;

constexpr args::Argument project_option{
    .name = "--project",
    .value_name = "PROJECT",
    .help = "Override the JSON project and this directory's default project"};
constexpr args::Argument input_option{
    .name = "--input",
    .value_name = "INPUT",
    .help = "JSON object supplied directly; files are easier for complex input"};
constexpr args::Argument input_file_option{.name = "--input-file",
                                           .value_name = "PATH",
                                           .help = "Read the JSON input from this file",
                                           .path = true};
constexpr args::Argument input_stdin_flag{.name = "--input-stdin",
                                          .help = "Read the JSON input from standard input"};
constexpr args::Argument dry_run_flag{
    .name = "--dry-run", .help = "Discover the tool and show the call without invoking it"};
constexpr args::Argument raw_flag{
    .name = "--raw", .help = "Return the complete MCP response instead of its result data"};
constexpr args::Argument save_images_option{
    .name = "--save-images",
    .value_name = "DIR",
    .help = "Save returned images in a new directory; never overwrite existing files",
    .path = true};

std::string read_input(const Context& context) {
  const size_t sources =
      context.arguments.count_given({input_option, input_file_option, input_stdin_flag});
  if (sources == 0)
    core::fail({ErrorCategory::usage, "missing_input"},
               "select one of --input, --input-file, or --input-stdin");
  if (sources > 1) {
    throw core::CommandFailure({{ErrorCategory::usage, "multiple_inputs"},
                                "select only one of --input, --input-file, or --input-stdin",
                                json::Object{{"count", sources}}});
  }
  return read_mcp_input(context, input_option, input_file_option);
}

json::Object parse_arguments(const Context& context, std::string_view input) {
  json::Value value = mcp::locally([&] { return json::parse(input); });
  if (value.if_object() == nullptr)
    core::fail({ErrorCategory::usage, "mcp_input_not_object"},
               "MCP tool input must be a JSON object");
  if (const auto project = context.arguments.value(project_option)) {
    core::with_code({ErrorCategory::usage, "mcp_project_invalid"},
                    [&] { config::validate_project_name(*project); });
    value.if_object()->set("project", *project);
  }
  return std::move(*value.if_object());
}

// The answer goes below the question and only its first 32 bytes count; a question that cannot be
// put or answered is a local failure, as the other local failures of `mcp`.
constexpr core::Refusals call_refusals{
    .cannot_ask =
        {ErrorCategory::usage, "mcp_confirmation_required",
         "This MCP tool may modify state and {obstacle}; pass --yes to consent explicitly"},
    .declined = {ErrorCategory::declined, "mcp_call_declined", "MCP tool call was declined"},
    .failed = {ErrorCategory::application, "mcp_local_failed", "{cause}"},
};

void obtain_consent(const Context& context, const json::Value& tool) {
  if (mcp::read_only_hint(tool) == true) return;
  const core::YesNoQuestion question{
      .text = fmt::format("Tool `{}` may modify state. Continue?",
                          core::terminal_safe(tool["name"].text()).text),
      .answer_below = true,
      .answer_limit = answer_limit,
  };
  core::confirm(context.consent, question, call_refusals);
}

void print_outcome(const Context& context, json::Value result,
                   const std::optional<mcp::ImageDestination>& images) {
  if (context.arguments.has(raw_flag)) {
    core::print_json_or_text(context.presentation, result);
    if (images) images->save(result);
    return;
  }
  mcp::check_tool_result_error(result, context.arguments.text(tool_name_argument));
  if (images) {
    images->save(result);
  } else if (context.presentation.is_human()) {
    mcp::abbreviate_images(result);
  }
  core::print_json_or_text(context.presentation, mcp::extract_tool_result(std::move(result)));
}

void call(const Context& context) {
  const auto choice = choose_mcp_credential(context);
  const std::string& name = context.arguments.text(tool_name_argument);
  const std::string input = read_input(context);
  const std::optional<mcp::ImageDestination> images(context.arguments.value(save_images_option));
  json::Object arguments = parse_arguments(context, input);

  const auto session = mcp::open_workflow_session(choice);
  const json::Value& tool = mcp::find_tool(session->tools, name);
  if (mcp::takes_project(tool)) {
    add_default_project(default_project(choice, arguments), *session, arguments);
  } else if (context.arguments.has(project_option)) {
    core::fail({ErrorCategory::usage, "mcp_project_not_supported"},
               "MCP tool `{}` does not accept a project name. Omit --project or inspect its schema "
               "with `mcp tools schema`.",
               mcp::shorten_to_width(name, 80));
  }

  if (context.arguments.has(dry_run_flag)) {
    const json::Object preview{
        {"arguments", arguments},
        {"readOnlyHint", mcp::read_only_hint(tool)},
        {"server", mcp::mcp_endpoint_url(choice.origin)},
        {"tool", name},
        {"willCall", false},
    };
    return core::print_json_or_text(context.presentation, preview);
  }
  obtain_consent(context, tool);
  print_outcome(context, session->client.call_tool(name, std::move(arguments)), images);
}

} // namespace

args::Command mcp_call_command() {
  return {
      .name = "call",
      .about = "Run any available MCP tool with explicit JSON input",
      .long_after_help =
          R"(A tool that does not declare itself read-only needs your confirmation, or `--yes`.

Examples:
  corvane mcp call project_list --input '{}'
  corvane mcp call query_run --input-file query.json --dry-run)",
      .arguments = {tool_name_argument, project_option, input_option, input_file_option,
                    input_stdin_flag, dry_run_flag, raw_flag, save_images_option},
      .run = action(call),
  };
}

} // namespace corvane::commands
