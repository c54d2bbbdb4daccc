#include "project/clean.h"

#include "commands/context.h"
#include "commands/data_dir.h"
#include "commands/project/project.h"

namespace corvane::commands {

namespace {

constexpr args::Argument dry_run_flag{
    .name = "--dry-run",
    .help = "Show what would change without changing it",
};

constexpr core::Refusals cleanup_refusals{
    .cannot_ask =
        {ErrorCategory::usage, "project_clean_confirmation_required",
         "Local project cleanup requires confirmation and {obstacle}; pass --yes to consent "
         "explicitly"},
    .declined = {ErrorCategory::declined, "project_clean_declined",
                 "Local project cleanup was declined"},
    .failed = {ErrorCategory::application, "project_clean_prompt_failed", "{cause}"},
};

void confirm_cleanup(const core::Consent& consent, const project::CleanupChanges& changes) {
  // The plan takes several lines, so the answer goes on a line of its own below it.
  std::string question =
      project::render_cleanup_plan("Remove this directory's local Corvane project configuration?",
                                   changes) +
      "\nThis does not delete the remote project, revoke tokens, or clear CLI login credentials."
      "\nContinue?";
  core::confirm(consent, {.text = std::move(question), .answer_below = true}, cleanup_refusals);
}

void report(const Context& context, std::string_view status, const project::CleanupChanges& changes,
            std::string text) {
  core::print_result(
      context.presentation,
      json::Object{{"removed", changes.remove}, {"status", status}, {"updated", changes.update}},
      std::move(text));
}

void plan_and_clean(const Context& context) {
  const auto plan = project::plan_project_cleanup(context.arguments.text(data_dir_option));
  if (!plan) {
    return report(context, "already_clean", {}, "No local Corvane project configuration found.");
  }
  const project::CleanupChanges planned = plan->changes();
  if (context.arguments.has(dry_run_flag)) {
    return report(
        context, "dry_run", planned,
        project::render_cleanup_plan("Project cleanup preview (no files changed):", planned));
  }
  confirm_cleanup(context.consent, planned);
  report(context, "cleaned", project::apply_project_cleanup(*plan),
         "Removed local Corvane project configuration.");
}

void clean_project(const Context& context) {
  core::with_code({ErrorCategory::application, "project_clean_failed"},
                  [&] { plan_and_clean(context); });
}

} // namespace

args::Command project_clean_command() {
  return {
      .name = "clean",
      .about = "Remove this directory's local project configuration",
      .long_after_help =
          R"(This removes the credential file and the generated ignore rules. The project, its tokens and your sign-in stay.

Examples:
  corvane project clean --dry-run
  corvane project clean --yes)",
      .arguments = {dry_run_flag},
      .run = action(clean_project),
  };
}

} // namespace corvane::commands
