#include "base/digest.h"
#include "base/text.h"
#include "commands/agent_option.h"
#include "commands/context.h"
#include "setup/handoff.h"
#include "setup/prompts.h"
#include "terminal/style.h"

namespace corvane::commands {

namespace {

constexpr args::Argument name_argument{
    .name = "NAME", .help = "Name of the skill", .required = true};
constexpr args::Argument path_argument{.name = "PATH",
                                       .help =
                                           "Root-relative path of a reference that the skill links",
                                       .required = true};

const setup::EmbeddedSkill& named_skill(const Context& context) {
  return setup::find_embedded_skill(context.arguments.text(name_argument));
}

std::string describe(const Context& context, const setup::EmbeddedSkill& skill) {
  return fmt::format("{}\n  {}",
                     terminal::paint(skill.name, terminal::bold, context.presentation.color),
                     skill.description);
}

void list_skills(const Context& context) {
  if (context.presentation.is_human()) {
    std::vector<std::string> texts;
    for (const auto& skill : setup::embedded_skills()) texts.push_back(describe(context, skill));
    return core::print_stdout_line(base::join(texts, "\n\n"));
  }
  std::vector<setup::SkillEntry> entries;
  for (const auto& skill : setup::embedded_skills()) entries.push_back(setup::skill_entry(skill));
  core::print_records(context.presentation, entries);
}

void show_skill(const Context& context) {
  const auto& skill = named_skill(context);
  const setup::SkillEntry entry = setup::skill_entry(skill);
  core::print_result(context.presentation, entry,
                     fmt::format("{}\n\nSource: {}\nDigest: {}", describe(context, skill),
                                 entry.url, entry.digest));
}

void print_skill_prompt(const Context& context) {
  const auto& skill = named_skill(context);
  const std::string prompt = setup::format_skill_handoff(skill.name, skill.body);
  core::print_result(context.presentation,
                     json::Object{{"name", skill.name},
                                  {"digest", setup::skill_entry(skill).digest},
                                  {"prompt", prompt}},
                     prompt);
}

void read_reference(const Context& context) {
  const std::string link = context.arguments.text(path_argument);
  const auto reference = setup::find_skill_reference(context.arguments.text(name_argument),
                                                     link.substr(0, link.find('#')));
  const json::Object data{
      {"skill", reference.skill},
      {"path", reference.path},
      {"digest", "sha256:" + base::sha256_hex(reference.contents)},
      {"contents", reference.contents},
  };
  core::print_result(context.presentation, data, std::string(reference.contents));
}

void run_skill(const Context& context) {
  const std::string_view name = named_skill(context).name;
  if (!context.presentation.is_human()) {
    core::fail({ErrorCategory::usage, "setup_machine_output_unsupported"},
               "running a skill requires human output; use `corvane skill prompt {} --output json` "
               "to obtain the prompt",
               name);
  }
  const auto requested =
      context.arguments.optional_choice<agents::CodingAgent>(coding_agent_option);
  const auto mode = setup::agent_launch_mode(requested, context.consent.no_input);
  const auto agent = setup::choose_coding_agent(requested);
  const auto origin = config::resolve_base_url_option(context.target);
  const std::string executable = agents::cli_executable();
  setup::launch_agent({
      .agent = agent,
      .mode = mode,
      .prompt = setup::build_launch_prompt(
          fmt::format("Use the Corvane skill `{}` in this repository.", name), executable,
          fmt::format("skill prompt {}", name)),
      .cli_executable = executable,
      .base_url = origin ? std::optional(origin->base_url) : std::nullopt,
  });
}

} // namespace

args::Command skill_command() {
  return {
      .name = "skill",
      .about = "Read or run the instructions for coding agents that come with this release",
      .long_after_help =
          "Examples:\n  corvane skill list\n  corvane skill run corvane-instrumentation",
      .subcommands = args::commands(
          args::Command{
              .name = "list",
              .about = "List the skills",
              .long_after_help = "Examples:\n  corvane skill list",
              .run = action(list_skills, Output::list),
          },
          args::Command{
              .name = "show",
              .about = "Describe one skill",
              .long_after_help = "Examples:\n  corvane skill show corvane-query",
              .arguments = {name_argument},
              .run = action(show_skill),
          },
          args::Command{
              .name = "prompt",
              .about = "Print a skill, ready to hand to a coding agent",
              .long_after_help = "Examples:\n  corvane skill prompt corvane-query",
              .arguments = {name_argument},
              .run = action(print_skill_prompt),
          },
          args::Command{
              .name = "read",
              .about = "Print a reference that a skill links",
              .long_after_help = "Examples:\n  corvane skill read corvane-query "
                                 "corvane-query/references/schema.md",
              .arguments = {name_argument, path_argument},
              .run = action(read_reference),
          },
          args::Command{
              .name = "run",
              .about = "Start a coding agent on a skill",
              .long_after_help = "Examples:\n  corvane skill run corvane-query --agent claude",
              .arguments = {name_argument, coding_agent_option},
              .run = action(run_skill),
          }),
  };
}

} // namespace corvane::commands
