#include "project/repair.h"

#include "commands/data_dir.h"
#include "commands/doctor/doctor.h"

namespace corvane::commands {

namespace {

constexpr args::Argument dry_run_flag{
    .name = "--dry-run",
    .help = "Show the repairs without making them",
};

enum class RepairStatus { healthy, dry_run, repaired };
JSON_ENUM(RepairStatus, "healthy", "dry_run", "repaired");

struct RepairDiagnostic {
  RepairStatus status;
  std::vector<project::Repair> repairs;
};
JSON_RECORD(RepairDiagnostic, status, repairs);

std::optional<project::ProtectionRepairPlan> plan_repair(const std::string& data_dir) {
  try {
    return project::plan_protection_repair(data_dir);
  } catch (const base::Error&) {
    core::fail({ErrorCategory::application, "doctor_repair_failed"},
               "Could not inspect local project protections; check the project directory, "
               "credential file, and .gitignore, then retry");
  }
}

RepairDiagnostic repair_with_consent(const Context& context) {
  const auto plan = plan_repair(context.arguments.text(data_dir_option));
  if (!plan) return {RepairStatus::healthy, {}};
  if (context.arguments.has(dry_run_flag)) return {RepairStatus::dry_run, plan->repairs};
  if (!context.consent.yes) {
    core::fail({ErrorCategory::usage, "doctor_repair_confirmation_required"},
               "Repair requires explicit consent; preview with --dry-run or apply with --yes");
  }
  try {
    project::repair_project_protections(*plan);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "doctor_repair_failed"},
               "Could not repair local project protections: {}", error.message());
  }
  return {RepairStatus::repaired, plan->repairs};
}

std::string describe(const RepairDiagnostic& diagnostic) {
  if (diagnostic.status == RepairStatus::healthy) {
    return "Local project credential protections are healthy.";
  }
  std::string text = diagnostic.status == RepairStatus::dry_run
                         ? "Repair preview (no files changed):"
                         : "Repaired local project credential protections:";
  for (const project::Repair repair : diagnostic.repairs) {
    text.append("\n  - ").append(project::describe(repair));
  }
  return text;
}

void repair_protections(const Context& context) {
  const RepairDiagnostic diagnostic = repair_with_consent(context);
  core::print_result(context.presentation, diagnostic, describe(diagnostic));
}

} // namespace

args::Command doctor_repair_command() {
  return {
      .name = "repair",
      .about = "Keep the project's credential file out of Git and away from other users",
      .long_after_help = R"(Nothing is changed without `--yes`.

Examples:
  corvane doctor repair --dry-run
  corvane doctor repair --yes)",
      .arguments = {dry_run_flag},
      .run = action(repair_protections),
  };
}

} // namespace corvane::commands
