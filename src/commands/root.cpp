#include "commands/root.h"

#include "args/help.h"
#include "args/parser.h"
#include "base/unicode.h"
#include "commands/context.h"
#include "commands/global_options.h"
#include "config/names.h"
#include "core/command_name.h"
#include "terminal/style.h"

namespace corvane::commands {

// The top-level commands, each defined with all that is beneath it in the file or folder of its
// name. `add_commands` is the one list of them, so they are declared here and in no header.
args::Command agent_command();
args::Command api_command();
args::Command api_key_command();
args::Command auth_command();
args::Command collector_command();
args::Command completions_command();
args::Command doctor_command();
args::Command init_command();
args::Command mcp_command();
args::Command project_command();
args::Command run_command();
args::Command signup_command();
args::Command skill_command();
args::Command token_command();
args::Command version_command();
args::Command whoami_command();
args::Command wizard_command();

namespace {

using Words = std::span<const std::string>;

void add_commands(args::Command& root) {
  std::string_view heading;
  const auto add = [&](args::Command command) {
    command.heading = heading;
    root.subcommands.push_back(std::move(command));
  };

  heading = "Get started";
  add(auth_command());
  add(signup_command());
  add(whoami_command());
  add(init_command());
  add(project_command());
  add(wizard_command());

  heading = "Instrument";
  add(run_command());
  add(collector_command());
  add(token_command());

  heading = "Query and automate";
  add(mcp_command());
  add(api_command());
  add(api_key_command());

  heading = "Coding agents";
  add(skill_command());
  add(agent_command());

  heading = "Maintain and diagnose";
  add(doctor_command());
  add(version_command());
  add(completions_command());
}

void check_global_options(const args::Matches& arguments) {
  const config::TargetOptions target = target_options(arguments);
  core::with_code({ErrorCategory::usage, "target_invalid"},
                  [&] { config::resolve_base_url_option(target); });
  if (target.organization) {
    core::with_code({ErrorCategory::usage, "organization_invalid"},
                    [&] { config::validate_organization_name(*target.organization); });
  }
  if (args::is_in_beta(arguments.path()) && !arguments.has(global::beta)) {
    core::fail({ErrorCategory::usage, "beta_required"},
               "This command is in beta; rerun with `--beta` or set `CORVANE_CLI_BETA=true`");
  }
}

std::string help_text(const args::CommandPath& path, bool long_form, bool color) {
  return args::render_help(path, {.long_form = long_form,
                                  .width = terminal::width(),
                                  .color = color,
                                  .rewrite = core::rewrite_command_name_in_text});
}

/// For words that could not be parsed, or not to their end: is `name` given with `value` among
/// them?
bool mentions_option(Words words, std::string_view name, std::string_view value) {
  for (size_t i = 0; i < words.size() && words[i] != "--"; ++i) {
    if (words[i] == name && i + 1 < words.size() && words[i + 1] == value) return true;
    if (words[i] == fmt::format("{}={}", name, value)) return true;
  }
  return false;
}

void apply_mentioned_color(Words words) {
  if (mentions_option(words, global::color.name, "always")) {
    terminal::set_color_mode(terminal::ColorMode::always);
  } else if (mentions_option(words, global::color.name, "never")) {
    terminal::set_color_mode(terminal::ColorMode::never);
  }
}

int report(const core::MachineError& error, bool machine_output) {
  core::print_failure(error, machine_output);
  return static_cast<int>(error.category());
}

int report_usage_error(const args::UsageError& error, Words words) {
  const std::string message = error.chain() + (error.tip.empty() ? "" : "; " + error.tip);
  const core::MachineError failure({ErrorCategory::usage, "invalid_arguments"}, message);
  if (mentions_option(words, global::output.name, "json") ||
      mentions_option(words, global::output.name, "jsonl")) {
    return report(failure, true);
  }

  if (error.wants_help) {
    core::print_stderr_line(help_text(error.path, false, terminal::stderr_colour_enabled()));
  } else {
    core::print_failure(failure, false);
    core::print_stderr_line(fmt::format("\nUsage: {}\n\nFor more information, try '--help'.",
                                        args::usage_of(error.path)));
  }
  return static_cast<int>(failure.category());
}

int run_and_report(const args::Matches& arguments) {
  const bool machine_output = arguments.value(global::output).value_or("human") != "human" ||
                              arguments.has(legacy_json_flag);
  // The envelopes carry no colour whatever this says; it styles what people read on standard
  // error, such as the picker.
  terminal::set_color_mode(arguments.choice<terminal::ColorMode>(global::color));
  try {
    check_global_options(arguments);
    return arguments.command().run(arguments);
  } catch (const core::CommandFailure& failure) {
    return report(failure.machine, machine_output);
  } catch (const std::exception& error) {
    return report({{ErrorCategory::application, "command_failed"}, error.what()}, machine_output);
  }
}

int parse_and_run(Words words) {
  // Never freed: taking the tree apart at exit cost as much as building it.
  static const args::Command& root = *new args::Command(root_command());
  apply_mentioned_color(words);
  args::ParseResult parsed;
  try {
    parsed = args::parse(root, words);
  } catch (const args::UsageError& error) {
    return report_usage_error(error, words);
  }

  const auto& [arguments, long_help] = parsed;
  if (long_help || arguments.has(global::help)) {
    core::print_stdout_line(
        help_text(arguments.path(), long_help, terminal::stdout_colour_enabled()));
  } else if (arguments.has(global::version)) {
    core::print_stdout_line(fmt::format("{} {}", root.name, config::build::version));
  } else {
    return run_and_report(arguments);
  }
  return 0;
}

} // namespace

args::Command root_command() {
  args::Command root{
      .name = core::display_command_name(),
      .about = "Connect your code to Corvane, and query its telemetry from the terminal",
      .after_help =
          "Start with `corvane auth`, then run `corvane init` in your project's directory.",
      .long_after_help = R"(Examples:
  corvane auth
  corvane init
  corvane mcp query run 'SELECT count(*) FROM records'

In scripts and coding agents, pass `--no-input --output json`. A result is then one JSON envelope on standard output, a failure is one on standard error, and the exit status is the failure's category.)",
  };
  for (args::Argument option :
       {global::base_url, global::region, global::organization, global::beta, global::output,
        global::color, global::no_input, global::yes, global::help, global::version}) {
    option.heading = "Global options";
    option.inherited = option.name != global::version.name;
    root.arguments.push_back(option);
  }
  add_commands(root);
  return root;
}

int run_cli(Words words) noexcept {
  try {
    return parse_and_run(words);
  } catch (const std::exception&) {
    return static_cast<int>(ErrorCategory::application); // not even the failure could be written
  }
}

} // namespace corvane::commands
