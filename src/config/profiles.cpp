#include "config/profiles.h"

#include "base/directory.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"
#include "config/lock_order.h"
#include "config/names.h"
#include "config/urls.h"
#include "toml/read.h"
#include "json/record.h"

#include <unistd.h>

namespace corvane::config {

JSON_RECORD(StoredOAuthProfile, resource, organization);

namespace {

constexpr uint16_t schema_version = 1;
constexpr size_t file_size_limit = 262'144;
constexpr size_t remembered_profile_limit = 100;

struct ProfileFile {
  uint16_t version;
  std::string resource;
  std::optional<std::string> organization;
  std::optional<std::vector<StoredOAuthProfile>> profiles;
};
JSON_RECORD(ProfileFile, version, resource, organization, profiles);

StoredOAuthProfile validated_profile(std::string_view origin, std::string_view organization) {
  StoredOAuthProfile profile{parse_base_url(origin), std::string(organization)};
  validate_organization_name(organization);
  return profile;
}

bool is_remembered(const std::vector<StoredOAuthProfile>& remembered,
                   const StoredOAuthProfile& profile) {
  return std::ranges::find(remembered, profile) != remembered.end();
}

void remember_profile_first(std::vector<StoredOAuthProfile>& remembered,
                            const StoredOAuthProfile& profile) {
  std::erase(remembered, profile);
  remembered.insert(remembered.begin(), profile);
  remembered.resize(std::min(remembered.size(), remembered_profile_limit));
}

ActiveOAuthProfile validated(const ProfileFile& file) {
  if (file.version != schema_version) {
    throw base::Error("unsupported active OAuth profile schema version {}", file.version);
  }
  ActiveOAuthProfile active{parse_base_url(file.resource), file.organization};
  if (active.organization) validate_organization_name(*active.organization);

  const auto entries = file.profiles.value_or(std::vector<StoredOAuthProfile>());
  if (entries.size() > remembered_profile_limit) {
    throw base::Error("active OAuth profile contains too many remembered organizations");
  }
  for (const auto& [resource, organization] : entries) {
    StoredOAuthProfile profile = validated_profile(resource, organization);
    if (is_remembered(active.profiles, profile)) {
      throw base::Error("active OAuth profile contains a duplicate remembered organization");
    }
    active.profiles.push_back(std::move(profile));
  }

  if (active.organization) {
    const StoredOAuthProfile current{active.resource, *active.organization};
    if (!is_remembered(active.profiles, current)) remember_profile_first(active.profiles, current);
  }
  return active;
}

void write_active_oauth_profile(const std::string& path, const ActiveOAuthProfile& active) {
  std::string text =
      fmt::format("version = {}\nresource = {}\n", schema_version, toml::quote(active.resource));
  if (active.organization) {
    text += fmt::format("organization = {}\n", toml::quote(*active.organization));
  }
  for (const auto& [resource, organization] : active.profiles) {
    text += fmt::format("\n[[profiles]]\nresource = {}\norganization = {}\n", toml::quote(resource),
                        toml::quote(organization));
  }
  base::with_context("failed to write active OAuth profile", [&] {
    base::replace_file_atomically(path, text, base::ReplacementMode::permissive);
  });
}

base::HeldLock lock_active_oauth_profile(const std::string& path) {
  const std::string directory = base::parent_path(path);
  base::with_context("failed to create active OAuth profile directory",
                     [&] { base::create_directories(directory); });
  return base::HeldLock::take(active_profile_lock, [&] {
    return base::wait_for_lock(base::join_path(directory, "active-oauth.lock"),
                               active_profile_lock.name);
  });
}

void activate_oauth_profile(const std::string& path, const StoredOAuthProfile& profile,
                            std::vector<StoredOAuthProfile> remembered) {
  remember_profile_first(remembered, profile);
  write_active_oauth_profile(path, {profile.resource, profile.organization, std::move(remembered)});
}

} // namespace

std::string cli_config_dir() {
  constexpr std::string_view variable = "CORVANE_CLI_CONFIG_DIR";
  if (auto directory = base::environment_variable(variable)) {
    if (directory->empty()) throw base::Error("{} must not be empty", variable);
    if (!base::is_absolute_path(*directory)) {
      throw base::Error("{} must be an absolute path", variable);
    }
    return std::move(*directory);
  }
  const auto home = base::home_directory();
  if (!home) throw base::Error("could not determine the user's home directory");
  return base::join_path(*home, ".corvane");
}

std::string active_oauth_profile_path() {
  return base::join_path(cli_config_dir(), "active-oauth.toml");
}

std::optional<ActiveOAuthProfile> read_active_oauth_profile(const std::string& path) {
  const auto text = base::read_file_beside_parent(path, "active OAuth profile", file_size_limit);
  if (!text) return std::nullopt;
  base::with_context("active OAuth profile is not valid UTF-8", [&] { base::require_utf8(*text); });
  return validated(base::with_context("failed to parse active OAuth profile",
                                      [&] { return toml::read<ProfileFile>(*text); }));
}

void remember_oauth_profile(const std::string& path, std::string_view origin,
                            std::string_view organization) {
  const base::HeldLock lock = lock_active_oauth_profile(path);
  auto active = read_active_oauth_profile(path).value_or(ActiveOAuthProfile());
  activate_oauth_profile(path, validated_profile(origin, organization), std::move(active.profiles));
}

bool switch_oauth_profile(const std::string& path, const StoredOAuthProfile& profile) {
  const base::HeldLock lock = lock_active_oauth_profile(path);
  auto active = read_active_oauth_profile(path).value_or(ActiveOAuthProfile());
  if (!is_remembered(active.profiles, profile)) return false;
  activate_oauth_profile(path, profile, std::move(active.profiles));
  return true;
}

bool forget_oauth_profile(const std::string& path, std::string_view origin,
                          std::string_view organization) {
  const base::HeldLock lock = lock_active_oauth_profile(path);
  const StoredOAuthProfile forgotten{parse_base_url(origin), std::string(organization)};
  auto active = read_active_oauth_profile(path);
  if (!active || std::erase(active->profiles, forgotten) == 0) return false;

  if (!active->is_active(forgotten)) {
    write_active_oauth_profile(path, *active);
  } else if (!active->profiles.empty()) {
    activate_oauth_profile(path, active->profiles.front(), active->profiles);
  } else if (::unlink(path.c_str()) != 0) {
    throw base::SystemError(errno, "failed to remove active OAuth profile");
  }
  return true;
}

std::optional<StoredOAuthProfile> select_profile_origin(const ActiveOAuthProfile& active,
                                                        const std::optional<std::string>& origin,
                                                        std::string_view organization) {
  validate_organization_name(organization);
  auto candidates = active.profiles;
  std::erase_if(candidates, [&](const StoredOAuthProfile& profile) {
    return profile.organization != organization || (origin && profile.resource != origin);
  });
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return candidates.front();

  const auto found = std::ranges::find(candidates, active.resource, &StoredOAuthProfile::resource);
  if (found != candidates.end()) return *found;
  throw base::Error("this organization is saved for multiple Corvane origins; pass `--region` or "
                    "`--base-url` to choose one");
}

std::optional<std::string> resolve_saved_organization_origin(const ActiveOAuthProfile& active,
                                                             std::string_view organization) {
  const auto profile = select_profile_origin(active, std::nullopt, organization);
  return profile ? std::optional(profile->resource) : std::nullopt;
}

std::vector<std::string> saved_organizations_for_origin(const ActiveOAuthProfile& active,
                                                        std::string_view origin) {
  std::vector<std::string> organizations;
  for (const StoredOAuthProfile& profile : active.profiles) {
    if (profile.resource == origin) organizations.push_back(profile.organization);
  }
  return organizations;
}

} // namespace corvane::config
