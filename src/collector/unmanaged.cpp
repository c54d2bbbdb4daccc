#include "base/staged_file.h"
#include "base/text.h"
#include "collector/confirmation.h"
#include "collector/local_config.h"
#include "collector/modes.h"
#include "collector/runner.h"
#include "collector/write_token.h"
#include "project/credentials_file.h"

namespace corvane::collector {

namespace {

struct ConfigSource {
  std::string contents;
  json::Object origin; ///< where the contents come from
  std::string note;    ///< the same for people
};

ConfigSource config_from_file(const std::string& path) {
  return {read_collector_config(path),
          {{"path", path}, {"source", "file"}},
          fmt::format("The collector config comes from {}.", core::terminal_safe(path).text)};
}

ConfigSource generated_config(const std::string& endpoint) {
  const std::string_view logs = choose_logs_receiver();
  const std::string contents = generate_collector_config(endpoint, logs);
  const std::string indented =
      base::replace_all(base::trim_trailing_bytes(contents, "\n"), "\n", "\n  ");
  return {contents,
          {{"endpoint", endpoint}, {"logs", logs}, {"source", "generated"}},
          fmt::format("The generated config sends host metrics and {} logs to {}:\n  {}", logs,
                      endpoint, indented)};
}

struct LocalSetup {
  CollectorProject project;
  std::optional<std::string> saved_token;
  ConfigSource config;

  std::string_view token_source() const { return saved_token ? "saved" : "new"; }
};

LocalSetup choose_setup(const InstallOptions& options) {
  std::optional<ConfigSource> config;
  if (options.config_path) config = config_from_file(*options.config_path);
  if (!options.dry_run) check_consent_is_possible(options.consent);
  const CollectorProject project = resolve_collector_project(options.project, options.target);
  return {project, find_saved_write_token(project),
          config ? std::move(*config) : generated_config(project.api.origin())};
}

json::Object summary(const LocalSetup& setup, json::Object config) {
  return {{"config", std::move(config)},
          {"mode", "unmanaged"},
          {"project", setup.project.full_name()},
          {"write_token", setup.token_source()}};
}

PlatformStep write_token_step(const LocalSetup& setup) {
  const std::string name = setup.project.full_name();
  return {setup.saved_token
              ? fmt::format("use the project write token saved in {} for {}",
                            project::credentials_file_path(project::default_data_dir), name)
              : "create a project write token for " + name,
          {{"action", "write_token"}, {"project", name}, {"source", setup.token_source()}}};
}

InstallReport dry_run_report(const InstallPlan& plan, const PlanListing& listing,
                             const LocalSetup& setup) {
  json::Object config = setup.config.origin;
  // The user's own file may hold secrets, so only generated contents are shown.
  if (!config.contains("path")) config.set("contents", setup.config.contents);
  return {dry_run_data(plan, listing, summary(setup, std::move(config))),
          fmt::format("Dry run: these steps would install the collector with {} and run it with a "
                      "local config for {}:\n{}\n\n{}",
                      plan.package_manager, setup.project.label(), listing.lines,
                      setup.config.note)};
}

InstallReport installed_report(const InstallPlan& plan, const LocalSetup& setup, bool no_start) {
  return {installed_data(plan, unmanaged_service, no_start, summary(setup, setup.config.origin)),
          fmt::format("Installed the collector with a local config for {}, using {}.\n{}",
                      setup.project.label(),
                      setup.saved_token ? "this directory's saved project write token"
                                        : "a new project write token",
                      service_hint(unmanaged_service, no_start))};
}

base::StagedFile stage_config(std::string_view contents) {
  try {
    return {"corvane-collector-", ".yaml", contents};
  } catch (const base::Error& error) {
    core::fail({core::ErrorCategory::application, "collector_config_stage_failed"},
               "could not stage the collector config: {}; check that TMPDIR is writable",
               error.chain());
  }
}

} // namespace

InstallReport install_unmanaged_collector(const InstallOptions& options, const InstallPlan& plan) {
  const bool no_start = options.enroll.no_start;
  const LocalSetup setup = choose_setup(options);
  const PlatformStep token_step = write_token_step(setup);
  const PlanListing listing =
      list_plan(plan, token_step, configure_step("<staged collector config>", no_start));
  if (options.dry_run) return dry_run_report(plan, listing, setup);

  show_plan(plan, listing);
  confirm_install(
      options.consent,
      fmt::format("Install the collector service on this host and send its telemetry to {}?",
                  setup.project.label()));
  const base::StagedFile staged = stage_config(setup.config.contents);
  run_install_steps(plan);

  announce_step(plan, token_step.text);
  const std::string token =
      setup.saved_token ? *setup.saved_token : create_collector_write_token(setup.project);
  run_install_step(plan, configure_step(staged.path(), no_start), token);
  return installed_report(plan, setup, no_start);
}

} // namespace corvane::collector
