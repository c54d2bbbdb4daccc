#include "project/clean.h"

#include "base/unicode.h"
#include "project/ignore_rules.h"

namespace corvane::project {

namespace {

void record(CleanupChanges& changes, const DataDirectory& directory,
            const ProjectCleanupPlan::Step& step) {
  (step.replacement ? changes.update : changes.remove)
      .push_back(step.snapshot.file.path_in(directory.path));
}

std::string render_section(std::string_view title, const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string text = fmt::format("\n{}:", title);
  for (const std::string& path : paths) text += "\n  " + base::terminal_safe_escape(path);
  return text;
}

} // namespace

CleanupChanges ProjectCleanupPlan::changes() const {
  CleanupChanges planned;
  for (const Step& step : steps) record(planned, directory, step);
  return planned;
}

std::optional<ProjectCleanupPlan> plan_project_cleanup(std::string_view data_dir) {
  auto directory = open_project_data_dir(data_dir);
  if (!directory) return std::nullopt;
  ProjectCleanupPlan plan{.directory = std::move(*directory)};

  // The token goes first, so that it is never there without its ignore rule.
  if (auto credentials = take_snapshot(plan.directory, credentials_file)) {
    plan.steps.push_back({std::move(*credentials)});
  }
  auto ignore = take_snapshot(plan.directory, ignore_file);
  if (auto kept = ignore ? text_before_generated_rules(ignore->bytes) : std::nullopt) {
    plan.steps.push_back({std::move(*ignore), kept->empty() ? std::nullopt : std::move(kept)});
  }
  if (plan.steps.empty()) return std::nullopt;
  return plan;
}

CleanupChanges apply_project_cleanup(const ProjectCleanupPlan& plan) {
  for (const auto& step : plan.steps) check_unchanged_since_plan(plan.directory, step.snapshot);
  CleanupChanges applied;
  for (const auto& step : plan.steps) {
    if (apply_project_file_cleanup(plan.directory, step.snapshot, step.replacement)) {
      record(applied, plan.directory, step);
    }
  }
  return applied;
}

std::string render_cleanup_plan(std::string_view header, const CleanupChanges& changes) {
  return std::string(header) + render_section("Remove", changes.remove) +
         render_section("Update", changes.update);
}

} // namespace corvane::project
