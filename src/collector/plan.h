#pragma once

#include "collector/steps.h"

namespace corvane::collector {

/// What every mode does first: set up the package repository and install the package.
struct InstallPlan {
  Words sudo = {}; ///< goes before every command; empty for root
  std::vector<InstallStep> steps = {};
  bool human = false;               ///< whether steps are announced as they start
  std::string_view package_manager; ///< "apt-get", "dnf" or "yum"
};

/// What a mode asks of the platform between the package steps and its final step.
struct PlatformStep {
  std::string text;
  json::Object data;
};

std::vector<InstallStep> package_steps(std::string_view package_manager,
                                       std::string_view repository);

/// A whole install as it is shown, in the order in which it happens.
struct PlanListing {
  std::string lines; ///< indented and terminal-safe, without a last line feed
  json::Array steps;
};

PlanListing list_plan(const InstallPlan& plan, const std::optional<PlatformStep>& platform_step,
                      const InstallStep& final_step);

/// Shows the listing on standard error ahead of a real run, if the output is for people.
void show_plan(const InstallPlan& plan, const PlanListing& listing);

/// `data` with the members that every dry run reports.
json::Object dry_run_data(const InstallPlan& plan, const PlanListing& listing, json::Object data);

/// `data` with the members that every finished install reports.
json::Object installed_data(const InstallPlan& plan, std::string_view service, bool no_start,
                            json::Object data);

} // namespace corvane::collector
