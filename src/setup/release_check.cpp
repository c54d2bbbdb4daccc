#include "setup/release_check.h"

#include "base/environment.h"
#include "base/semantic_version.h"
#include "config/attribution.h"
#include "config/build_settings.h"
#include "config/http_clients.h"
#include "core/errors.h"
#include "http/status.h"

namespace corvane::setup {

namespace {

using core::ErrorCategory;

constexpr std::string_view latest_release_path = "/repos/marlwick/corvane-cli/releases/latest";
constexpr std::chrono::seconds release_check_timeout{10};
constexpr size_t release_size_limit = 262'144;

struct LatestRelease {
  std::string tag_name;
  std::optional<bool> prerelease;
};
JSON_RECORD(LatestRelease, tag_name, prerelease);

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

} // namespace

VersionReport check_version() {
  try {
    return compare_with(fetch_latest_release());
  } catch (const base::Error& error) {
    // A client that cannot be made sent nothing, so the feed is not to blame.
    const bool unsent = dynamic_cast<const http::ClientUnavailable*>(&error) != nullptr;
    constexpr core::ErrorCode code = "version_check_failed";
    core::fail(unsent || http::is_transport_failure(error)
                   ? core::Classification{ErrorCategory::transport, code}
                   : core::Classification{ErrorCategory::server, code},
               "corvane-cli {} is installed, but the latest release could not be checked: {}",
               config::build::version, error.chain());
  }
}

} // namespace corvane::setup
