#include "setup/doctor.h"

#include "agents/settings_transaction.h"
#include "base/path.h"
#include "base/text.h"
#include "core/command_name.h"
#include "gateway/agent_settings.h"
#include "gateway/keys.h"
#include "mcp/credentials.h"
#include "project/credentials_file.h"
#include "project/repair.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::setup {

namespace {

using enum CheckStatus;
using Target = std::optional<config::PlatformTarget>;

struct Finding {
  CheckStatus status;
  std::string detail;
  std::optional<std::string> remediation = {};
};

std::string for_display(std::string_view text) {
  return core::terminal_safe(core::rewrite_command_name_in_text(text)).text;
}

class Checklist {
public:
  /// A failure of `examine` is a finding too: one that needs attention, and has this remedy.
  template <class Examine>
  CheckStatus add(std::string_view name, std::string_view remedy_for_failure, Examine examine) {
    try {
      return add(name, examine());
    } catch (const base::Error& error) {
      return add(name, {attention, std::string(error.message()), std::string(remedy_for_failure)});
    }
  }

  CheckStatus add(std::string_view name, Finding finding) {
    if (finding.remediation) finding.remediation = for_display(*finding.remediation);
    checks.push_back({std::string(name), finding.status, for_display(finding.detail),
                      std::move(finding.remediation)});
    return finding.status;
  }

  bool has(CheckStatus status) const {
    return std::ranges::count(checks, status, &DiagnosticCheck::status) > 0;
  }

  std::vector<DiagnosticCheck> checks;
};

Finding examine_target(const config::TargetOrigin& origin) {
  return {ok, fmt::format("{} ({})", origin.base_url, config::label_of(origin.source))};
}

/// The profile file answers this, so that a locked credential store prompts for nothing.
Finding examine_authentication(const Target& target) {
  if (config::api_key_from_env()) return {ok, "using the API key in CORVANE_API_KEY"};
  if (!target) return {skipped, "the target has to be resolved first"};
  if (target->credential) return {ok, "using the token in CORVANE_TOKEN"};

  const std::string& origin = target->origin.base_url;
  const auto saved = config::read_active_oauth_profile(config::active_oauth_profile_path());
  if (!target->organization) {
    if (saved && saved->resource == origin) return {ok, "a sign-in is saved for " + origin};
    return {not_configured, "no sign-in is selected for " + origin,
            "run `corvane auth`, select a saved sign-in with --org, or set CORVANE_API_KEY"};
  }
  const config::StoredOAuthProfile wanted{origin, *target->organization};
  const std::string where = fmt::format("{} on {}", wanted.organization, origin);
  if (saved && std::ranges::count(saved->profiles, wanted) > 0) {
    return {ok, "a sign-in is saved for " + where};
  }
  return {not_configured, "no sign-in is saved for " + where,
          fmt::format("run `corvane auth --org {} --base-url {}`", wanted.organization, origin)};
}

Finding examine_project(const std::string& data_dir, const Target& target) {
  const auto local = project::load_local_project_target(data_dir);
  if (!local) {
    return {not_configured, fmt::format("no {} found", project::credentials_file_path(data_dir)),
            "run `corvane init` to connect this directory to a project"};
  }
  const std::string where =
      fmt::format("{}/{} on {}", local->organization, local->project, local->api_origin);
  // With nothing signed in, the target is a default that nobody chose.
  const bool differs = target &&
                       target->origin.source != config::PlatformTargetSource::default_region &&
                       (target->origin.base_url != local->api_origin ||
                        target->organization.value_or(local->organization) != local->organization);
  if (!differs) return {ok, where};
  return {attention, where + " is outside the selected organization or origin",
          fmt::format("pass `--org {} --base-url {}`, or run `corvane init` to connect another "
                      "project",
                      local->organization, local->api_origin)};
}

Finding examine_protections(const std::string& data_dir) {
  const auto plan = project::plan_protection_repair(data_dir);
  if (!plan) return {ok, "the credential file is ignored by Git and restricted to its owner"};
  std::vector<std::string_view> faults;
  for (const project::Repair repair : plan->repairs) {
    faults.emplace_back(repair == project::Repair::project_gitignore ? "may not be ignored by Git"
                                                                     : "is open to other users");
  }
  return {attention, "the credential file " + base::join(faults, " and "),
          "preview with `corvane doctor repair --dry-run`, then run `corvane doctor repair --yes`"};
}

/// An agent that was never set up is no problem, even behind a symbolic link that would be refused.
std::optional<std::string> read_agent_settings_if_present(const std::string& path) {
  if (::access(base::parent_path(path).c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
  return agents::read_agent_settings_file(path).bytes;
}

Finding examine_gateway_settings(const gateway::AgentSettingsFormat& format) {
  const std::string_view name = agents::display_name(format.agent);
  if (format.is_present(read_agent_settings_if_present(format.path()).value_or(""))) {
    return {ok, fmt::format("{} Gateway settings are present", name)};
  }
  return {skipped, fmt::format("{} Gateway settings are not configured", name),
          "run `corvane --beta agent gateway` to configure Gateway access"};
}

Finding examine_gateway_key(const StatusOptions& options) {
  using enum gateway::GatewayKeyCheck;
  const auto check =
      gateway::check_gateway_key_status(options.data_dir, options.target, options.deep);
  switch (check) {
  case active: return {ok, "project Gateway key is stored and active"};
  case not_stored:
    return {skipped, "no project Gateway key is stored",
            "run `corvane --beta agent gateway` if Gateway access is needed"};
  case inactive:
    return {attention, "the stored project Gateway key is inactive",
            "rerun `corvane --beta agent gateway` to replace it"};
  case not_validated:
  case validation_failed: break;
  }
  return {check == not_validated ? skipped : attention,
          "the project Gateway key could not be validated",
          "confirm project access, then rerun `corvane doctor status --deep`"};
}

Finding examine_credential_store() {
  const auto [store, cause] = credential_store_report();
  if (!store.failure_kind) return {ok, "the OS credential store is available"};
  std::string detail = fmt::format("the OS credential store cannot be used ({})",
                                   json::name_of(*store.failure_kind));
  if (cause) detail += fmt::format(": {}", *cause);
  return {attention, std::move(detail), store.remediation};
}

Finding examine_hosted_mcp(const config::TargetOptions& target) {
  const auto choice = mcp::choose_credential(target, mcp::Credentials::any);
  mcp::open_workflow_session(choice)->client.shutdown();
  return {ok, mcp::mcp_endpoint_url(choice.origin) + " accepts the credential"};
}

void add_project_checks(Checklist& list, const std::string& data_dir, const Target& target) {
  list.add("project", "run `corvane init` to write the project file again",
           [&] { return examine_project(data_dir, target); });
  list.add("project_protections", "check the project directory, credential file, and .gitignore",
           [&] {
             return project::read_credentials_file(data_dir)
                        ? examine_protections(data_dir)
                        : Finding{skipped, "there is no credential file to protect"};
           });
}

void add_gateway_checks(Checklist& list, const StatusOptions& options) {
  constexpr std::string_view remedy =
      "correct the agent's settings file or the path that leads to it";
  list.add("codex_gateway", remedy,
           [] { return examine_gateway_settings(gateway::codex_settings); });
  list.add("claude_gateway", remedy,
           [] { return examine_gateway_settings(gateway::claude_settings); });
  list.add("gateway_credential", examine_gateway_key(options));
}

} // namespace

StatusDiagnostic diagnose_status(const StatusOptions& options) {
  Checklist list;
  Target target;
  list.add("target", "check --base-url, --region, CORVANE_API_KEY and the saved profile file", [&] {
    target = config::resolve_platform_target(options.target);
    return examine_target(target->origin);
  });
  list.add("authentication", "correct or unset CORVANE_API_KEY",
           [&] { return examine_authentication(target); });
  add_project_checks(list, options.data_dir, target);
  const bool needs_setup = list.has(not_configured);

  add_gateway_checks(list, options);
  if (options.deep) {
    list.add("credential_store", examine_credential_store());
    list.add("hosted_mcp", "check the network and the credential; `corvane auth` signs in again",
             [&] { return examine_hosted_mcp(options.target); });
  }

  if (needs_setup) return {OverallStatus::setup_needed, list.checks};
  return {list.has(attention) ? OverallStatus::attention : OverallStatus::healthy, list.checks};
}

CredentialStoreReport credential_store_report() {
  try {
    config::probe_credential_store();
    return {.diagnostic = {.status = StoreStatus::available, .failure_kind = {}, .remediation = {}},
            .cause = {}};
  } catch (const base::Error& error) {
    const auto kind = config::classify_credential_store_error(error);
    const auto cause = config::credential_store_failure_cause(error);
    return {.diagnostic = {.status = StoreStatus::unavailable,
                           .failure_kind = kind,
                           .remediation = for_display(config::credential_store_remediation(kind))},
            .cause = cause ? std::optional(for_display(*cause)) : std::nullopt};
  }
}

} // namespace corvane::setup
