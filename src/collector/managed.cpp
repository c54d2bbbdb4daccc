#include "collector/checks.h"
#include "collector/confirmation.h"
#include "collector/fleet.h"
#include "collector/modes.h"
#include "collector/runner.h"
#include "core/output.h"
#include "terminal/style.h"

namespace corvane::collector {

namespace {

using platform::HostEnrollmentRead;
using Connection = std::optional<platform::InstallationStatusRead>;

/// Which host joins which Fleet, under which policy.
struct Assignment {
  HostIdentity host;
  CollectorProject project;
  CollectorPolicy policy;

  // What people read of the names and labels; the platform and the JSON output get them as given.
  std::string host_label() const { return core::terminal_safe(host.name).text; }
  std::string environment_label() const { return core::terminal_safe(host.environment).text; }
  std::string policy_label() const { return core::terminal_safe(policy.name).text; }
};

HostIdentity identify_host(const InstallOptions& options) {
  std::string name = read_collector_host_name(options.name);
  validate_collector_label(options.environment, "--environment");
  return {std::move(name), options.environment, read_machine_id()};
}

Assignment choose_assignment(const InstallOptions& options) {
  HostIdentity host = identify_host(options);
  if (!options.dry_run) check_consent_is_possible(options.consent);
  CollectorProject project = resolve_collector_project(options.project, options.target);
  CollectorPolicy policy = choose_collector_policy(list_collector_policies(project), options.policy,
                                                   options.consent.no_input, project.full_name());
  return {std::move(host), std::move(project), std::move(policy)};
}

json::Object managed_plan_summary(const Assignment& assignment) {
  const auto& [host, project, policy] = assignment;
  return {
      {"environment", host.environment},
      {"name", host.name},
      {"policy", json::Object{{"id", policy.id.to_string()},
                              {"name", policy.name},
                              {"revision", policy.revision}}},
      {"project", project.full_name()},
  };
}

PlatformStep register_step(const Assignment& assignment) {
  json::Object data = managed_plan_summary(assignment);
  data.set("action", "register");
  return {fmt::format("ask Corvane to enroll {} in Collector policy {} of {} ({})",
                      assignment.host_label(), assignment.policy_label(),
                      assignment.project.label(), assignment.environment_label()),
          std::move(data)};
}

Connection await_connection(const InstallOptions& options, const CollectorProject& project,
                            const HostEnrollmentRead& answer) {
  if (options.enroll.no_start) return std::nullopt;
  if (options.human) {
    core::print_stderr_line(fmt::format(
        "Waiting up to {}s for the collector to connect to Corvane…", options.wait.count()));
  }
  return wait_for_collector_connection(project, answer.installation.id,
                                       base::Deadline::after(options.wait));
}

std::string describe_connection(const Assignment& assignment, const Connection& connection) {
  if (!connection) {
    return fmt::format("It has not connected to Corvane yet. Check the service with: sudo "
                       "systemctl status {}\nand find {} on the Fleet page of {} in Corvane.\n",
                       supervisor_service, assignment.host_label(), assignment.project.label());
  }
  if (!connection->configuration_name || !connection->configuration_version)
    return "It is connected to Corvane.\n";
  return fmt::format("It is connected to Corvane and runs Collector policy {} revision {}.\n",
                     core::terminal_safe(*connection->configuration_name).text,
                     *connection->configuration_version);
}

InstallReport render_install_report(const InstallPlan& plan, const Assignment& assignment,
                                    const HostEnrollmentRead& answer, const Connection& connection,
                                    bool no_start) {
  const platform::InstallationRead& installation = answer.installation;
  json::Object data =
      installed_data(plan, supervisor_service, no_start, managed_plan_summary(assignment));
  data.set("connection", no_start ? "stopped" : connection ? "connected" : "waiting");
  data.set("credential_delivery", json::name_of(answer.credential_delivery));
  data.set("endpoint", answer.opamp_url);
  data.set("installation", json::Object{{"environment", installation.environment},
                                        {"id", installation.id.to_string()},
                                        {"name", installation.name}});

  std::string text = fmt::format("Installed the collector and enrolled {} in {} ({}, {}).\n",
                                 assignment.host_label(), assignment.policy_label(),
                                 assignment.project.label(), assignment.environment_label());
  if (!no_start) text += describe_connection(assignment, connection);
  return {std::move(data), text + service_hint(supervisor_service, no_start)};
}

} // namespace

InstallReport install_managed_collector(const InstallOptions& options, const InstallPlan& plan) {
  const Assignment assignment = choose_assignment(options);
  const auto& [host, project, policy] = assignment;
  if (plan.human)
    core::print_stderr(terminal::labeled_line("Collector policy", assignment.policy_label()));

  const PlatformStep registration = register_step(assignment);
  const PlanListing listing =
      list_plan(plan, registration, enroll_step("<OpAMP URL from Corvane>", options.enroll));
  if (options.dry_run) {
    return {dry_run_data(plan, listing, managed_plan_summary(assignment)),
            fmt::format("Dry run: these steps would install the collector with {} and enroll it in "
                        "Corvane:\n{}",
                        plan.package_manager, listing.lines)};
  }

  show_plan(plan, listing);
  confirm_install(options.consent,
                  fmt::format("Enroll {} in {} and install the collector service on this host?",
                              assignment.host_label(), assignment.policy_label()));
  run_install_steps(plan);

  announce_step(plan, registration.text);
  const HostEnrollmentRead answer = enrol_collector_host(project, policy, host);
  validate_enrollment_answer(answer, options.enroll.plaintext);
  run_install_step(plan, enroll_step(answer.opamp_url, options.enroll), answer.token);

  const Connection connection = await_connection(options, project, answer);
  return render_install_report(plan, assignment, answer, connection, options.enroll.no_start);
}

} // namespace corvane::collector
