#include "base/environment.h"
#include "base/semantic_version.h"
#include "commands/commands.h"
#include "commands/context.h"
#include "config/attribution.h"
#include "config/http_clients.h"
#include "http/status.h"
#include "json/record.h"

namespace corvane::commands {

namespace {

constexpr std::string_view latest_release_path = "/repos/marlwick/corvane-cli/releases/latest";
constexpr std::chrono::seconds release_check_timeout{10};
constexpr size_t release_size_limit = 262'144;

struct LatestRelease {
  std::string tag_name;
  std::optional<bool> prerelease;
};
JSON_RECORD(LatestRelease, tag_name, prerelease);

struct VersionReport {
  std::string distribution;
  std::string latest_version;
  json::Nullable<std::string> sdk_version;
  bool update_available;
  std::string version;
};
JSON_RECORD(VersionReport, distribution, latest_version, sdk_version, update_available, version);

LatestRelease fetch_latest_release() {
  http::Response response = config::http_client_with_timeout(release_check_timeout)
                                .send({
                                    .url = base::Url::parse(fmt::format(
                                        "{}{}", config::build::release_feed, latest_release_path)),
                                    .headers = {{"Accept", "application/json"}},
                                });
  if (!response.is_success()) {
    throw base::Error("the release feed answered HTTP {}", http::status_text(response.status()));
  }
  return json::parse<LatestRelease>(response.read_bounded_body(release_size_limit));
}

VersionReport compare_with(const LatestRelease& release) {
  const std::string latest_text = release.tag_name.substr(release.tag_name.starts_with('v'));
  const auto latest = base::SemanticVersion::parse(latest_text);
  if (!latest) throw base::Error("the latest release's tag is not a semantic version");

  const bool is_stable = release.prerelease != true && latest->prerelease.empty();
  return {
      .distribution = std::string(config::cli_distribution()),
      .latest_version = latest_text,
      .sdk_version = base::nonempty_environment_variable("CORVANE_CLI_SDK_VERSION"),
      .update_available =
          is_stable && latest > base::SemanticVersion::parse(config::build::version),
      .version = std::string(config::build::version),
  };
}

VersionReport check_version() {
  try {
    return compare_with(fetch_latest_release());
  } catch (const base::Error& error) {
    core::fail(http::is_transport_failure(error) ? ErrorCategory::transport : ErrorCategory::server,
               "version_check_failed",
               "corvane-cli {} is installed, but the latest release could not be checked: {}",
               config::build::version, error.chain());
  }
}

std::string describe(const VersionReport& report) {
  std::string text = fmt::format("corvane-cli {} ({})\n", report.version, report.distribution);
  if (report.sdk_version) {
    text += fmt::format("SDK {}\n", core::terminal_safe(*report.sdk_version).text);
  }
  if (!report.update_available) return text + "This version is up to date.";
  return text + fmt::format("Version {} is available.", report.latest_version);
}

void show_version(const Context& context) {
  const VersionReport report = check_version();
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
