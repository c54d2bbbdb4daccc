#include "collector/plan.h"

#include "base/text.h"
#include "core/output.h"

namespace corvane::collector {

std::vector<InstallStep> package_steps(std::string_view package_manager,
                                       std::string_view repository) {
  const auto fetch = [&](std::string_view file, std::string_view directory) {
    return fetch_step(fmt::format("{}/{}", repository, file),
                      fmt::format("{}/{}", directory, file));
  };
  const std::string manager(package_manager);
  const InstallStep install = run_step({manager, "install", "-y", "marlwick-opamp-supervisor"});
  if (manager != "apt-get") return {fetch("marlwick-opamp.repo", "/etc/yum.repos.d"), install};

  constexpr const char* keyrings = "/etc/apt/keyrings";
  return {
      run_step({"install", "-d", "-m", "0755", keyrings}),
      fetch("marlwick-opamp.gpg", keyrings),
      fetch("marlwick-opamp.sources", "/etc/apt/sources.list.d"),
      run_step({manager, "update"}),
      install,
  };
}

PlanListing list_plan(const InstallPlan& plan, const std::optional<PlatformStep>& platform_step,
                      const InstallStep& final_step) {
  std::vector<std::string> lines;
  json::Array steps;
  const auto add = [&](std::string_view text, json::Object data) {
    lines.push_back("  " + core::terminal_safe(text).text);
    steps.emplace_back(std::move(data));
  };
  const auto add_step = [&](const InstallStep& step) {
    add(install_step_text(step, plan.sudo), install_step_json(step, plan.sudo));
  };

  for (const InstallStep& step : plan.steps) add_step(step);
  if (platform_step) add(platform_step->text, platform_step->data);
  add_step(final_step);
  return {base::join(lines, "\n"), std::move(steps)};
}

void show_plan(const InstallPlan& plan, const PlanListing& listing) {
  if (!plan.human) return;
  core::print_stderr_line(fmt::format("These steps install the collector with {}:\n{}",
                                      plan.package_manager, listing.lines));
}

json::Object dry_run_data(const InstallPlan& plan, const PlanListing& listing, json::Object data) {
  data.set("dry_run", true);
  data.set("package_manager", plan.package_manager);
  data.set("steps", listing.steps);
  return data;
}

json::Object installed_data(const InstallPlan& plan, std::string_view service, bool no_start,
                            json::Object data) {
  data.set("package_manager", plan.package_manager);
  data.set("service", service);
  data.set("started", !no_start);
  data.set("status", "installed");
  return data;
}

} // namespace corvane::collector
