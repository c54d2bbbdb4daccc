#include "config/target.h"

#include "base/environment.h"
#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/profiles.h"
#include "config/urls.h"

namespace corvane::config {

namespace {

TargetOrigin hosted_origin(const Region& region, PlatformTargetSource source) {
  return {std::string(region.hosted_base_url), source};
}

std::optional<std::string> headless_credential(const TargetOptions& options) {
  if (auto key = api_key_from_env()) return key;
  if (options.organization) return std::nullopt;
  auto token = base::nonempty_environment_variable("CORVANE_TOKEN");
  return token && base::is_utf8(*token) ? token : std::nullopt;
}

} // namespace

std::string_view label_of(PlatformTargetSource source) {
  switch (source) {
  case PlatformTargetSource::explicit_target: return "explicit target";
  case PlatformTargetSource::headless_credential: return "headless credential";
  case PlatformTargetSource::oauth_profile: return "OAuth profile";
  case PlatformTargetSource::default_region: break;
  }
  return "default region";
}

std::optional<std::string> api_key_from_env() {
  auto key = base::environment_variable("CORVANE_API_KEY");
  if (!key) return std::nullopt;
  if (!base::is_utf8(*key)) throw base::Error("CORVANE_API_KEY must be valid UTF-8");
  if (key->empty() || !base::is_visible_ascii(*key)) {
    throw base::Error(
        "CORVANE_API_KEY must be nonempty and contain only visible ASCII without spaces");
  }
  return key;
}

std::optional<Region> headless_token_region(std::string_view credential) {
  if (!credential.starts_with(build::credential_prefix)) return std::nullopt;
  credential.remove_prefix(build::credential_prefix.size());
  return Region::from_code(credential.substr(0, credential.find('_')));
}

void check_headless_credential_region(std::string_view credential, const TargetOrigin& origin) {
  const auto region = headless_token_region(credential);
  if (!region && origin.source != PlatformTargetSource::explicit_target) {
    throw base::Error("cannot verify that the headless credential belongs to {}; pass an explicit "
                      "matching --base-url",
                      origin.base_url);
  }
  if (region && region != Region::from_hosted_base_url(origin.base_url)) {
    throw base::Error("the headless credential belongs to the {} region, not {}", region->code,
                      origin.base_url);
  }
}

TargetOrigin headless_credential_base_url(const std::optional<TargetOrigin>& origin,
                                          std::string_view credential) {
  if (origin) {
    check_headless_credential_region(credential, *origin);
    return *origin;
  }
  const auto region = headless_token_region(credential);
  if (!region) {
    throw base::Error("cannot tell which Corvane instance the headless credential belongs to; pass "
                      "--region or --base-url");
  }
  return hosted_origin(*region, PlatformTargetSource::headless_credential);
}

std::optional<TargetOrigin> resolve_base_url_option(const TargetOptions& options) {
  constexpr auto source = PlatformTargetSource::explicit_target;
  if (options.base_url) return TargetOrigin{parse_base_url(*options.base_url), source};
  if (options.region) return hosted_origin(*options.region, source);
  return std::nullopt;
}

PlatformTarget oauth_target(const std::optional<ActiveOAuthProfile>& active,
                            const TargetOptions& options) {
  const auto chosen = resolve_base_url_option(options);
  auto organization = options.organization;
  TargetOrigin origin =
      chosen.value_or(hosted_origin(default_region, PlatformTargetSource::default_region));
  if (active && !chosen) {
    const auto saved =
        organization ? resolve_saved_organization_origin(*active, *organization) : std::nullopt;
    origin = {saved.value_or(active->resource), PlatformTargetSource::oauth_profile};
  }
  if (active && !organization && active->resource == origin.base_url) {
    organization = active->organization;
  }
  return {.origin = std::move(origin), .organization = std::move(organization)};
}

PlatformTarget resolve_platform_target(const TargetOptions& options) {
  const auto credential = headless_credential(options);
  const auto chosen = resolve_base_url_option(options);
  if (!credential)
    return oauth_target(read_active_oauth_profile(active_oauth_profile_path()), options);
  return {.origin = headless_credential_base_url(chosen, *credential), .credential = credential};
}

} // namespace corvane::config
