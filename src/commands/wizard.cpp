#include "setup/wizard.h"
#include "commands/agent_option.h"
#include "commands/context.h"
#include "config/build_settings.h"

namespace corvane::commands {

namespace {

constexpr args::Argument project_option{
    .name = "--project",
    .value_name = "PROJECT",
    .help = "Project to use, in the organization chosen by `--org`",
};
constexpr args::Argument task_option{
    .name = "--task",
    .value_name = "TASK",
    .help = "What to set up, for example `hosts`, `apm`, `agents`, `gateway` or `evals`",
};
constexpr args::Argument print_prompt_flag{
    .name = "--print-prompt",
    .help = "Print the instructions without detecting or starting an agent",
};
constexpr args::Argument no_open_project_flag{
    .name = "--no-open-project",
    .help = "Do not open the project in your browser after an interactive agent returns",
};

void print_prompt(const Context& context, const setup::SetupRequest& request) {
  const std::string task =
      setup::onboarding_progress_instruction(setup::unprepared_setup_task(request), request.task);
  const setup::SetupGuide guide = setup::fetch_setup_guide();
  const std::string prompt =
      setup::build_setup_handoff_prompt(guide, task, agents::cli_executable());
  const json::Object source{
      {"cli_version", config::build::version},
      {"revision", nullptr},
      {"sha256", guide.digest},
      {"source", "embedded"},
      {"url", nullptr},
  };
  core::print_result(context.presentation, json::Object{{"guide", source}, {"prompt", prompt}},
                     prompt);
}

void wizard(const Context& context) {
  const args::Matches& arguments = context.arguments;
  const setup::SetupRequest request{context.target, arguments.value(project_option),
                                    arguments.value(task_option)};
  setup::check_setup_request(request);
  if (arguments.has(print_prompt_flag)) {
    print_prompt(context, request);
    return;
  }
  if (!context.presentation.is_human()) {
    core::fail({ErrorCategory::usage, "setup_machine_output_unsupported"},
               "agent-assisted setup requires human output; use `corvane wizard --print-prompt "
               "--output json` to obtain the prompt");
  }
  setup::run_wizard({
      .request = request,
      .agent = arguments.optional_choice<agents::CodingAgent>(coding_agent_option),
      .no_input = context.consent.no_input,
      .open_project = !arguments.has(no_open_project_flag),
  });
}

/// The wizard itself has its own refusal of JSON Lines.
int run(const args::Matches& arguments) {
  return action(wizard,
                arguments.has(print_prompt_flag) ? Output::single : Output::list)(arguments);
}

} // namespace

args::Command wizard_command() {
  return {
      .name = "wizard",
      .about = "Sign in, connect this directory, and let a coding agent instrument it",
      .long_after_help = R"(Examples:
  corvane wizard
  corvane wizard --agent claude --task hosts
  corvane wizard --print-prompt)",
      .arguments = {coding_agent_option, project_option, task_option, print_prompt_flag,
                    no_open_project_flag},
      .run = run,
  };
}

} // namespace corvane::commands
