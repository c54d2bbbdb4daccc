#include "project/init.h"

#include "base/unicode.h"
#include "core/command_name.h"
#include "core/output.h"
#include "project/credentials_file.h"
#include "project/init_dialogue.h"
#include "project/project_choice.h"
#include "terminal/style.h"

#include <algorithm>

namespace corvane::project {

namespace {

void check_organization_assertion(const InitContext& context) {
  const auto& asserted = context.target.organization;
  if (!asserted || asserted == context.credential_organization) return;
  if (!context.credential_organization) {
    throw base::Error("organization assertion was not resolved before initialization");
  }
  throw base::Error("--org selects {}, but the active Platform credential belongs to {}; "
                    "authenticate with the intended organization or API key first",
                    base::quoted(*asserted), base::quoted(*context.credential_organization));
}

/// None when the user settles on a new project after all.
std::optional<ProjectListingEntry> choose_existing_project(const PlatformApiContext& api,
                                                           const InitArgs& args,
                                                           const KnownOrganization& organization) {
  const auto candidates = list_candidate_projects(api, organization);
  if (!args.mode) return ask_for_project_or_new(candidates);
  if (candidates.empty()) {
    throw base::Error("no projects found; run `corvane init new` to create one");
  }
  return args.name ? project_named(candidates, *args.name) : ask_for_project(candidates);
}

void announce(const CurrentProject& current) {
  const std::string headline =
      fmt::format("Project {} configured successfully!", current.listing.full_name());
  core::print_stderr(
      fmt::format("{}\nCredentials written to {}\nView your project at {}\n"
                  "Verify local readiness with `{} doctor status`.\n",
                  terminal::paint(headline, terminal::bold, terminal::stderr_colour_enabled()),
                  base::terminal_safe_escape(current.credentials_path), current.project_url,
                  core::display_command_name()));
}

CurrentProject connect_directory(const PlatformApiContext& api, const ProjectWithToken& project,
                                 const std::string& data_dir, bool human_output) {
  const std::string name = project.entry.full_name();
  const CurrentProject current{api, project.entry, credentials_file_path(data_dir),
                               api.origin() + "/" + name};
  base::with_context(
      fmt::format("Corvane may have created a token for {} but local credentials were not updated; "
                  "retry `corvane init` or revoke the unused token in Corvane",
                  name),
      [&] {
        write_credentials_file(data_dir, {.token = project.token,
                                          .project_name = project.entry.project_name,
                                          .project_url = current.project_url,
                                          .corvane_api_url = api.origin()});
      });
  if (human_output) announce(current);
  return current;
}

} // namespace

CurrentProject initialize_project(const InitArgs& args, const InitContext& context) {
  check_init_arguments(args, context.no_input);
  check_organization_assertion(context);
  const InitMode mode = args.mode ? *args.mode : ask_init_mode();
  const PlatformApiContext api = connect_platform_api(context.target);
  write_project_files(args.data_dir);

  const KnownOrganization& organization = context.credential_organization;
  const auto existing = mode == InitMode::use_existing
                            ? choose_existing_project(api, args, organization)
                            : std::nullopt;
  const ProjectWithToken project =
      existing ? create_token_for_existing_project(api, *existing)
               : create_new_project(api, args.name ? *args.name : ask_project_name(), organization);
  return connect_directory(api, project, args.data_dir, context.human_output);
}

CurrentProject initialize_after_signup(const config::StoredOAuthProfile& profile,
                                       const std::string& name, bool human_output) {
  const PlatformApiContext api = platform::build_platform_api_client({
      .origin = {profile.resource, config::PlatformTargetSource::oauth_profile},
      .organization = profile.organization,
  });
  write_project_files(default_data_dir);

  const auto candidates = list_candidate_projects(api, profile.organization);
  const ProjectWithToken project =
      std::ranges::count(candidates, name, &ProjectListingEntry::project_name) > 0
          ? create_token_for_existing_project(api, project_named(candidates, name))
          : create_new_project(api, name, profile.organization);
  return connect_directory(api, project, default_data_dir, human_output);
}

} // namespace corvane::project
