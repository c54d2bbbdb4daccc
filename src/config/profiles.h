#pragma once

// The file that remembers where the user has signed in. It holds no secret. Writers hold its lock
// and replace it atomically, so readers need none. A file that cannot be read is never overwritten.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

struct StoredOAuthProfile {
  std::string resource; ///< an origin, as `parse_base_url` gives it
  std::string organization;

  bool operator==(const StoredOAuthProfile&) const = default;
};

struct ActiveOAuthProfile {
  std::string resource;
  std::optional<std::string> organization;
  /// Most recently used first. The active pair is among them.
  std::vector<StoredOAuthProfile> profiles = {};

  bool is_active(const StoredOAuthProfile& profile) const {
    return profile.resource == resource && profile.organization == organization;
  }
};

/// `CORVANE_CLI_CONFIG_DIR`, else ~/.corvane.
std::string cli_config_dir();
std::string active_oauth_profile_path();

/// None when there is no file. Every origin and name in the result is valid and normalised.
std::optional<ActiveOAuthProfile> read_active_oauth_profile(const std::string& path);

/// Takes the lock and makes `profile` the active one, if it is still remembered: a choice made
/// while nobody held the lock may have been forgotten meanwhile. False when it is not.
bool switch_oauth_profile(const std::string& path, const StoredOAuthProfile& profile);

/// Takes the lock and makes the pair the active profile.
void remember_oauth_profile(const std::string& path, std::string_view origin,
                            std::string_view organization);

/// Takes the lock and removes the pair. True when that changed the file.
bool forget_oauth_profile(const std::string& path, std::string_view origin,
                          std::string_view organization);

/// The remembered profile of that organization, on `origin` if one is given. Among several, the one
/// on the active origin; without such a one the choice is ambiguous and throws.
std::optional<StoredOAuthProfile> select_profile_origin(const ActiveOAuthProfile& active,
                                                        const std::optional<std::string>& origin,
                                                        std::string_view organization);

std::optional<std::string> resolve_saved_organization_origin(const ActiveOAuthProfile& active,
                                                             std::string_view organization);

/// Most recently used first.
std::vector<std::string> saved_organizations_for_origin(const ActiveOAuthProfile& active,
                                                        std::string_view origin);

} // namespace corvane::config
