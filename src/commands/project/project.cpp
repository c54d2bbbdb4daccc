#include "commands/project/project.h"

#include "base/unicode.h"
#include "commands/data_dir.h"
#include "config/urls.h"
#include "core/browser.h"

namespace corvane::commands {

namespace {

void show_current(const Context& context) {
  const auto [api, listing, credentials_path, project_url] = current_project(context);
  const json::Object report{
      {"organization", listing.organization_name},
      {"project", listing.project_name},
      {"project_id", listing.id},
      {"project_url", project_url},
      {"credentials_path", credentials_path},
  };
  core::print_result(
      context.presentation, report,
      fmt::format("Organization: {}\nProject: {}\nProject ID: {}\nURL: {}\nCredentials: {}",
                  listing.organization_name, listing.project_name, listing.id,
                  base::terminal_safe_escape(project_url),
                  base::terminal_safe_escape(credentials_path)));
}

void open_current(const Context& context) {
  const base::Url url = config::parse_browser_url(current_project(context).project_url);
  const std::string address = url.to_string();
  try {
    core::open_browser(url);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "project_open_failed"},
               "could not open {} in a browser: {}", address, error.chain());
  }
  core::print_result(context.presentation, json::Object{{"opened", true}, {"project_url", address}},
                     address);
}

} // namespace

args::Command project_command() {
  const args::Command current{
      .name = "current",
      .about = "Show this directory's project, as the platform confirms it",
      .long_after_help = R"(The project's token is never shown.

Examples:
  corvane project current
  corvane --output json project current)",
      .run = action(show_current),
  };
  const args::Command open{
      .name = "open",
      .about = "Open this directory's project in your browser",
      .long_after_help = R"(Example:
  corvane project open)",
      .run = action(open_current),
  };
  return {
      .name = "project",
      .about = "Show, open or disconnect this directory's project",
      .long_after_help = R"(`corvane init` connects a directory to a project.

Examples:
  corvane project current
  corvane project open
  corvane project clean --dry-run)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(current, open, project_clean_command()),
  };
}

} // namespace corvane::commands
