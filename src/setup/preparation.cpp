#include "setup/preparation.h"

#include "auth/login.h"
#include "base/directory.h"
#include "base/uuid.h"
#include "config/attribution.h"
#include "config/build_settings.h"
#include "config/profiles.h"
#include "config/urls.h"
#include "mcp/credentials.h"
#include "mcp/identity.h"
#include "platform/records/setup_progress.h"
#include "platform/request.h"
#include "project/data_directory.h"
#include "project/init.h"
#include "setup/handoff.h"
#include "setup/progress.h"

namespace corvane::setup {

namespace {

using core::ErrorCategory;

constexpr std::chrono::seconds progress_report_limit{3};

bool has_credentials_file() {
  const auto directory = project::open_project_data_dir(project::default_data_dir);
  return directory &&
         base::with_context(
             "could not inspect " + project::credentials_file_path(directory->path), [&] {
               return base::inspect_beneath(directory->descriptor,
                                            std::string(project::credentials_file.name))
                   .has_value();
             });
}

std::optional<PreparedProject> read_local_project() {
  return core::with_code(
      {ErrorCategory::usage, "setup_project_invalid"}, []() -> std::optional<PreparedProject> {
        if (!has_credentials_file()) return std::nullopt;
        const auto file = project::load_credentials_file(project::default_data_dir);
        return PreparedProject{project::parse_project_url(file), file.project_url};
      });
}

void validate_local_project_for_setup(const project::LocalProjectTarget& local,
                                      const SetupRequest& request) {
  const std::string origin = core::with_code({ErrorCategory::usage, "target_invalid"}, [&] {
    return config::parse_base_url(local.api_origin);
  });
  const auto selected = config::resolve_base_url_option(request.target);
  if (selected && selected->base_url != origin) {
    core::fail({ErrorCategory::usage, "setup_project_target_mismatch"},
               "the local project belongs to {}, but setup selected {}", origin,
               selected->base_url);
  }
  const auto& organization = request.target.organization;
  if (organization && organization != local.organization) {
    core::fail({ErrorCategory::usage, "setup_project_organization_mismatch"},
               "the local project belongs to organization {}, not {}", local.organization,
               *organization);
  }
  if (request.project && request.project != local.project) {
    core::fail({ErrorCategory::usage, "setup_project_name_mismatch"},
               "the local project is {}, not {}", local.project, *request.project);
  }
}

/// None when nobody is signed in.
std::optional<std::string> signed_in_organization(const config::TargetOptions& target) {
  const auto has_profile = [] {
    return config::read_active_oauth_profile(config::active_oauth_profile_path()).has_value();
  };
  if (!core::with_code({ErrorCategory::usage, "api_key_invalid"}, config::api_key_from_env) &&
      !core::with_code({ErrorCategory::usage, "oauth_profile_failed"}, has_profile)) {
    return std::nullopt;
  }
  try {
    return mcp::organization_of_credential(target);
  } catch (const core::CommandFailure& failure) {
    if (failure.machine.code() != "login_required") throw;
    return std::nullopt;
  }
}

/// The browser's page offers both, so either row leads there.
void ask_how_to_start() {
  using Kind = terminal::PickerOutcome::Kind;
  const auto outcome =
      pick_for_setup("How do you want to get started?",
                     {{"Sign in to an existing account"}, {"Create a new Corvane account"}});
  if (outcome.kind == Kind::cancelled)
    core::fail({ErrorCategory::usage, "setup_cancelled"}, "setup cancelled; nothing changed");
  if (outcome.kind == Kind::not_a_terminal)
    core::fail({ErrorCategory::usage, "setup_terminal_required"},
               "account setup requires an interactive terminal");
  print_setup_step(SetupStepKind::done, "Account",
                   outcome.index == 0 ? "sign in" : "create a new account");
}

/// Gives the account's organization.
std::string prepare_account(const SetupRequest& request, bool no_input) {
  if (no_input && !request.project) {
    core::fail({ErrorCategory::usage, "setup_project_required"},
               "non-interactive setup needs an existing local project, or explicit `--org`, "
               "`--project`, and `CORVANE_API_KEY`");
  }
  print_setup_step(SetupStepKind::pending, "Account",
                   "Preparing Corvane before the agent starts...");
  if (auto organization = signed_in_organization(request.target)) return *organization;
  if (no_input) {
    core::fail(
        {ErrorCategory::usage, "setup_project_required"},
        "agent-assisted setup needs a local Corvane project; run `corvane auth` and `corvane "
        "init`, or `corvane signup --org <organization> --project <project>`, then retry");
  }

  ask_how_to_start();
  auth::interactive_login({
      .entrypoint = config::AuthEntrypoint::setup,
      .target = request.target,
      .no_input = false,
      .human_output = true,
      .resolve_organization = mcp::organization_of_platform_token,
  });
  if (auto organization = signed_in_organization(request.target)) return *organization;
  core::fail({ErrorCategory::usage, "setup_authentication_missing"},
             "account authentication completed without a verified Platform session");
}

void report_progress(const project::CurrentProject& current) {
  const auto attempt = config::agent_setup_attempt_id();
  const auto project_id = base::Uuid::from_hyphenated(current.listing.id);
  if (!attempt || !project_id) return;
  try {
    const base::TimeLimit limit(progress_report_limit);
    platform::call(current.api.configuration, platform::report_project_ready,
                   {{project_id->to_string(), attempt}}, {std::string(config::build::version)});
  } catch (const base::Error&) {
    // The report is a courtesy to the onboarding page; the setup does not depend on it.
  }
}

void prepare_setup_project(const SetupRequest& request, const project::InitContext& context) {
  const auto current = [&] {
    try {
      return project::initialize_project(project::init_args_for_setup(request.project), context);
    } catch (const base::Error& error) {
      core::fail({ErrorCategory::application, "setup_project_failed"}, error.chain());
    }
  }();
  report_progress(current);
  print_setup_step(SetupStepKind::done, "Project",
                   core::terminal_safe(current.listing.full_name()).text + " (connected)");
}

} // namespace

PreparedProject prepare_project(const SetupRequest& request, bool no_input) {
  if (auto local = read_local_project()) {
    validate_local_project_for_setup(local->target, request);
    print_setup_step(SetupStepKind::done, "Project",
                     fmt::format("{}/{} (already connected)", local->target.organization,
                                 local->target.project));
    return *local;
  }

  std::string organization = prepare_account(request, no_input);
  prepare_setup_project(request, {.target = request.target,
                                  .no_input = no_input,
                                  .human_output = false,
                                  .credential_organization = std::move(organization)});
  if (auto local = read_local_project()) return *local;
  core::fail({ErrorCategory::usage, "setup_project_missing"},
             "account setup completed without creating `.corvane/corvane_credentials.json`; run "
             "`corvane init` and retry");
}

} // namespace corvane::setup
