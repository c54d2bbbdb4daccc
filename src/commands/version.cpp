#include "commands/context.h"
#include "setup/release_check.h"

namespace corvane::commands {

namespace {

using setup::VersionReport;

std::string describe(const VersionReport& report) {
  std::string text = fmt::format("corvane-cli {} ({})\n", report.version, report.distribution);
  if (report.sdk_version) {
    text += fmt::format("SDK {}\n", core::terminal_safe(*report.sdk_version).text);
  }
  if (!report.update_available) return text + "This version is up to date.";
  return text + fmt::format("Version {} is available.", report.latest_version);
}

void show_version(const Context& context) {
  const VersionReport report = setup::check_version();
  core::print_result(context.presentation, report, describe(report));
}

} // namespace

args::Command version_command() {
  return {
      .name = "version",
      .about = "Show the installed version, and check for a newer release",
      .long_after_help = R"(This asks the release feed. `corvane --version` works offline.

Examples:
  corvane version
  corvane --output json version)",
      .arguments = {legacy_json_flag},
      .run = action(show_version),
  };
}

} // namespace corvane::commands
