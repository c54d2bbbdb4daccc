#include "commands/api/guards.h"

#include "project/current_project.h"

namespace corvane::commands {

namespace {

constexpr project::ProjectLookupFailures api_project_lookup{
    .target_mismatch = {ErrorCategory::usage, "api_project_target_mismatch",
                        "the configured project belongs to {}, but this command targets {}; choose "
                        "the matching region or pass a project ID explicitly"},
    .not_found = {ErrorCategory::application, "api_project_context_failed",
                  "configured project {} is not visible to this credential"},
    .ambiguous = {ErrorCategory::application, "api_project_context_failed",
                  "the Platform API returned duplicate projects named {}"},
};

project::LocalProjectTarget read_initialized_project() {
  project::CredentialsFile credentials;
  try {
    credentials = project::load_credentials_file(project::default_data_dir);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "api_project_context_failed"},
               "cannot infer the project ID from `.corvane/corvane_credentials.json`: {}; run "
               "`corvane init` or pass a project ID explicitly",
               error.message());
  }
  return core::with_outer_message({ErrorCategory::application, "api_project_context_failed"},
                                  [&] { return project::parse_project_url(credentials); });
}

constexpr core::Refusals deletion_refusals{
    .cannot_ask = {ErrorCategory::usage, "api_confirmation_required",
                   "Cannot delete the remote Corvane {subject} because {obstacle}; inspect the "
                   "resource, then pass --yes to consent explicitly"},
    .declined = {ErrorCategory::declined, "api_mutation_declined",
                 "{subject} deletion was declined"},
    .failed = {ErrorCategory::application, "api_confirmation_failed",
               "failed to complete API deletion confirmation: {cause}"},
};

} // namespace

void confirm_api_deletion(std::string_view kind, std::string_view id,
                          const core::Consent& consent) {
  const std::string question =
      fmt::format("Delete remote Corvane {} `{}`?", kind, core::terminal_safe(id).text);
  core::Refusals refusals = deletion_refusals;
  refusals.subject = kind;
  core::confirm(consent, {.text = question}, refusals);
}

void require_admin_api_key(std::string_view group, platform::ApiKeyScope scope) {
  if (core::with_code({ErrorCategory::authentication, "api_credentials_failed"},
                      config::api_key_from_env))
    return;
  core::fail({ErrorCategory::permission, "api_headless_key_required"},
             "`corvane --beta api {}` requires `CORVANE_API_KEY` with `{}`; browser sign-in and "
             "the deprecated `CORVANE_TOKEN` cannot grant this administrative scope. Create a "
             "matching API key in Corvane, set `CORVANE_API_KEY`, and retry",
             group, json::name_of(scope));
}

InitializedProject connect_to_initialized_project(const config::TargetOptions& target) {
  const project::LocalProjectTarget local = read_initialized_project();
  project::LocalProject found = project::find_local_project(local, target, api_project_lookup);
  return {found.api.configuration, std::move(found.listing.id)};
}

} // namespace corvane::commands
