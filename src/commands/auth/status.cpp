#include "base/text.h"
#include "commands/auth/auth.h"
#include "commands/context.h"
#include "config/profiles.h"
#include "core/command_name.h"
#include "terminal/style.h"

namespace corvane::commands {

namespace {

json::Object report_of(const config::ActiveOAuthProfile& saved) {
  json::Array entries;
  for (const auto& profile : saved.profiles) {
    entries.emplace_back(json::Object{
        {"active", saved.is_active(profile)},
        {"organization", profile.organization},
        {"server", profile.resource},
    });
  }
  return {{"profiles", std::move(entries)}};
}

std::string listing_of(const config::ActiveOAuthProfile& saved, bool color) {
  if (saved.profiles.empty()) {
    return fmt::format("No saved sign-ins. Run `{} auth` to sign in.",
                       core::display_command_name());
  }
  size_t width = 0;
  for (const auto& profile : saved.profiles) width = std::max(width, profile.organization.size());

  std::vector<std::string> lines;
  for (const auto& profile : saved.profiles) {
    const std::string row = fmt::format("{:{}}  {}", profile.organization, width, profile.resource);
    lines.push_back(saved.is_active(profile)
                        ? terminal::paint("* " + row + " (active)", terminal::bold, color)
                        : "  " + row);
  }
  return base::join(lines, "\n");
}

void show_status(const Context& context) {
  const auto saved = core::with_code({ErrorCategory::application, "oauth_profile_failed"}, [] {
    return config::read_active_oauth_profile(config::active_oauth_profile_path())
        .value_or(config::ActiveOAuthProfile());
  });
  core::print_result(context.presentation, report_of(saved),
                     listing_of(saved, context.presentation.color));
}

} // namespace

args::Command auth_status_command() {
  return {
      .name = "status",
      .about = "List the organizations that you have signed in to",
      .long_after_help =
          R"(This reads one local file. To check that the active sign-in still works, run `corvane whoami`.

Examples:
  corvane auth status
  corvane --output json auth status)",
      .run = action(show_status),
  };
}

} // namespace corvane::commands
