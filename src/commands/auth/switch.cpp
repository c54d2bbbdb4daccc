#include "commands/auth/auth.h"
#include "commands/context.h"
#include "config/names.h"
#include "config/profiles.h"
#include "terminal/picker.h"

namespace corvane::commands {

namespace {

using config::ActiveOAuthProfile;
using config::StoredOAuthProfile;
using Origin = std::optional<std::string>;

constexpr args::Argument organization_argument{
    .name = "ORGANIZATION",
    .help = "Organization to make active; choose from a list when left out",
};

[[noreturn]] void fail_not_signed_in(std::string_view where) {
  core::fail({ErrorCategory::authentication, "login_required"},
             "there is no saved sign-in{}; run `corvane auth` to sign in", where);
}

[[noreturn]] void fail_cannot_ask() {
  core::fail({ErrorCategory::usage, "organization_required"},
             "cannot ask which organization to use; pass ORGANIZATION, as in `corvane auth switch "
             "acme`, or `--org`");
}

std::optional<std::string> named_organization(const Context& context) {
  auto name = context.arguments.value(organization_argument);
  if (!name) return context.target.organization;
  core::with_code({ErrorCategory::usage, "organization_invalid"},
                  [&] { config::validate_organization_name(*name); });
  if (context.target.organization.value_or(*name) != *name) {
    core::fail({ErrorCategory::usage, "invalid_arguments"},
               "ORGANIZATION and `--org` name different organizations");
  }
  return name;
}

ActiveOAuthProfile read_saved_profiles(const std::string& path) {
  return config::read_active_oauth_profile(path).value_or(ActiveOAuthProfile());
}

StoredOAuthProfile find_profile(const ActiveOAuthProfile& saved, const Origin& origin,
                                std::string_view organization) {
  const auto profile = core::with_code({ErrorCategory::usage, "target_invalid"}, [&] {
    return config::select_profile_origin(saved, origin, organization);
  });
  if (profile) return *profile;
  fail_not_signed_in(fmt::format(" for {}{}", organization, origin ? " on " + *origin : ""));
}

StoredOAuthProfile pick_profile(ActiveOAuthProfile saved, const Origin& origin) {
  if (origin) {
    std::erase_if(saved.profiles, [&](const auto& profile) { return profile.resource != origin; });
  }
  if (saved.profiles.empty()) fail_not_signed_in(origin ? " on " + *origin : "");

  std::vector<terminal::PickerItem> items;
  for (const auto& profile : saved.profiles) {
    items.push_back(
        {profile.organization, profile.resource + (saved.is_active(profile) ? " (active)" : "")});
  }
  const auto outcome = terminal::pick_from_list("Choose an organization", items);
  if (outcome.kind != terminal::PickerOutcome::Kind::selected) {
    core::fail({ErrorCategory::declined, "auth_switch_cancelled"}, "No organization was chosen");
  }
  return saved.profiles[outcome.index];
}

StoredOAuthProfile activate_chosen_profile(const Context& context) {
  const auto organization = named_organization(context);
  const auto target = config::resolve_base_url_option(context.target);
  const Origin origin = target ? Origin(target->base_url) : std::nullopt;
  if (!organization && core::obstacle_to_asking(context.consent)) fail_cannot_ask();

  // Nobody waits on the lock while the user chooses; the choice is checked again under it.
  const std::string path = config::active_oauth_profile_path();
  StoredOAuthProfile chosen = organization
                                  ? find_profile(read_saved_profiles(path), origin, *organization)
                                  : pick_profile(read_saved_profiles(path), origin);
  if (!config::switch_oauth_profile(path, chosen)) {
    fail_not_signed_in(fmt::format(" for {} on {}", chosen.organization, chosen.resource));
  }
  return chosen;
}

void switch_profile(const Context& context) {
  const auto [server, organization] =
      core::with_code({ErrorCategory::application, "oauth_profile_failed"},
                      [&] { return activate_chosen_profile(context); });
  core::print_result(context.presentation,
                     json::Object{{"organization", organization}, {"server", server}},
                     fmt::format("Switched to {} on {}.", organization, server));
}

} // namespace

args::Command auth_switch_command() {
  return {
      .name = "switch",
      .about = "Make another saved organization the active one",
      .long_after_help =
          R"(When an organization is saved for several origins, choose one with `--region` or `--base-url`.

Examples:
  corvane auth switch
  corvane auth switch acme
  corvane --region eu auth switch acme)",
      .arguments = {organization_argument},
      .run = action(switch_profile),
  };
}

} // namespace corvane::commands
