#include "base/text.h"
#include "commands/auth/auth.h"
#include "config/credential_store.h"
#include "config/token_store.h"
#include "mcp/client.h"

namespace corvane::commands {

namespace {

/// An origin that is remembered but not active has no active organization to go by.
std::optional<std::string> only_saved_organization(const config::ActiveOAuthProfile& saved,
                                                   const std::string& origin) {
  const auto organizations = config::saved_organizations_for_origin(saved, origin);
  if (organizations.size() > 1) {
    throw base::Error("several organizations are saved for {} ({}); pass `--org` to choose one",
                      origin, base::join(organizations, ", "));
  }
  return organizations.empty() ? std::nullopt : std::optional(organizations.front());
}

/// True when there was a session.
bool remove_session(const config::TargetOptions& options) {
  const std::string path = config::active_oauth_profile_path();
  const auto saved = config::read_active_oauth_profile(path);
  const config::PlatformTarget target = config::oauth_target(saved, options);
  const std::string& origin = target.origin.base_url;
  auto organization = target.organization;
  if (!organization && saved && saved->resource != origin)
    organization = only_saved_organization(*saved, origin);

  const auto session = config::TokenStore::for_sign_in(origin, organization);
  const auto cache =
      config::TokenStore::for_mcp_access(mcp::mcp_endpoint_url(origin), organization);
  const base::HeldLock session_lock = config::lock_oauth_session(session);
  const base::HeldLock cache_lock = config::lock_oauth_session(cache);
  bool removed = false;
  config::with_storage_failure("delete", [&] {
    cache.remove("delete");
    removed = session.remove("delete");
  });
  if (organization) config::forget_oauth_profile(path, origin, *organization);
  return removed;
}

void log_out(const Context& context) {
  const bool removed = core::with_outer_message({ErrorCategory::application, "mcp_local_failed"},
                                                [&] { return remove_session(context.target); });
  core::print_result(context.presentation, json::Object{{"removed", removed}},
                     removed ? "Removed the stored OAuth session."
                             : "No stored OAuth session existed for this server.");
}

} // namespace

args::Command auth_logout_command() {
  return {
      .name = "logout",
      .about = "Remove a saved sign-in from this machine",
      .long_after_help =
          R"(Without `--org`, `--region` or `--base-url` this removes the active sign-in.

Examples:
  corvane auth logout
  corvane --org acme auth logout)",
      .run = action(log_out),
  };
}

} // namespace corvane::commands
