#pragma once

// Which origin a command talks to, in which organization, and with which credential. Nothing here
// prompts, writes, or opens the credential store. Failures are `Error`s.

#include "base/process.h"
#include "config/profiles.h"
#include "config/region.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::config {

/// The global `--base-url`, `--region` and `--org`.
struct TargetOptions {
  std::optional<std::string> base_url = {};
  std::optional<Region> region = {};
  std::optional<std::string> organization = {};
};

enum class PlatformTargetSource {
  explicit_target,
  headless_credential,
  oauth_profile,
  default_region
};

std::string_view label_of(PlatformTargetSource source);

struct TargetOrigin {
  std::string base_url;
  PlatformTargetSource source;
};

struct PlatformTarget {
  TargetOrigin origin;
  /// An API key or a project write token. Without one, the saved sign-in is used.
  std::optional<std::string> credential = {};
  /// Never set beside a credential, which implies its own.
  std::optional<std::string> organization = {};
};

/// `CORVANE_API_KEY`. A value that cannot be a key is a failure, even an empty one.
std::optional<std::string> api_key_from_env();

/// The region that a credential names after its prefix.
std::optional<Region> headless_token_region(std::string_view credential);

/// Keeps a credential from going to a region that is not its own. One that names no region goes
/// only where the user explicitly said.
void check_headless_credential_region(std::string_view credential, const TargetOrigin& origin);

/// `origin` once it is checked, or else the hosted origin of the credential's region.
TargetOrigin headless_credential_base_url(const std::optional<TargetOrigin>& origin,
                                          std::string_view credential);

/// `--base-url`, else `--region`, else none.
std::optional<TargetOrigin> resolve_base_url_option(const TargetOptions& options);

/// The origin and organization of the saved sign-in that the options select.
PlatformTarget oauth_target(const std::optional<ActiveOAuthProfile>& active,
                            const TargetOptions& options);

/// A headless credential from the environment, else `oauth_target`.
PlatformTarget resolve_platform_target(const TargetOptions& options);

} // namespace corvane::config
