#include "collector/fleet.h"

#include "collector/checks.h"
#include "core/output.h"
#include "platform/request.h"

#include <thread>

namespace corvane::collector {

namespace {

using core::ErrorCategory;

constexpr int page_limit = 20;
constexpr const char* page_size = "500";
constexpr std::chrono::seconds poll_interval{2};

platform::FleetPageCollectorPolicyRead read_policy_page(const CollectorProject& project,
                                                        const std::optional<std::string>& cursor) {
  platform::Route route{{project.listing.id}};
  if (cursor) route.query.emplace_back("cursor", *cursor);
  route.query.emplace_back("limit", page_size);
  try {
    return platform::call(project.api.configuration, platform::list_collector_policies, route);
  } catch (const platform::StatusFailure& failure) {
    if (failure.status != 404) throw;
    core::fail({ErrorCategory::capability, "fleet_unavailable"},
               "Fleet is not enabled for this project; ask an organization admin to enable it, or "
               "pass --endpoint with an enrollment token");
  }
}

} // namespace

std::vector<CollectorPolicy> list_collector_policies(const CollectorProject& project) {
  std::vector<CollectorPolicy> policies;
  std::optional<std::string> cursor;
  for (int pages = 0; pages < page_limit; ++pages) {
    auto page = core::with_code({ErrorCategory::application, "collector_policies_failed"},
                                [&] { return read_policy_page(project, cursor); });
    std::ranges::move(page.items, std::back_inserter(policies));
    if (!page.next_cursor) return policies;
    cursor = *page.next_cursor;
  }
  core::fail({ErrorCategory::server, "fleet_policies_unbounded"},
             "Corvane returned more than {} pages of Collector policies", page_limit);
}

platform::HostEnrollmentRead enrol_collector_host(const CollectorProject& project,
                                                  const CollectorPolicy& policy,
                                                  const HostIdentity& host) {
  const platform::HostEnrollmentCreate request{
      .assignment_id = policy.id,
      .environment = host.environment,
      .name = host.name,
      .registration_key =
          collector_registration_key(host, project.listing.id, policy.id.to_string()),
  };
  return core::with_code({ErrorCategory::application, "collector_enrollment_failed"}, [&] {
    return platform::call(project.api.configuration, platform::create_host_enrollment,
                          {{project.listing.id}}, request);
  });
}

void validate_enrollment_answer(const platform::HostEnrollmentRead& answer, bool plaintext) {
  try {
    validate_enrollment_endpoint(answer.opamp_url, plaintext);
  } catch (const core::CommandFailure& failure) {
    core::fail({ErrorCategory::server, "collector_opamp_url_invalid"},
               "Corvane returned an OpAMP URL this host cannot use: {}", failure.machine.message);
  }
  if (is_bearer_token_text(answer.token)) return;
  core::fail(
      {ErrorCategory::server, "collector_credential_invalid"},
      "Corvane returned a credential the enroll script cannot use; run the same command again");
}

std::optional<platform::InstallationStatusRead>
wait_for_collector_connection(const CollectorProject& project, const base::Uuid& installation_id,
                              base::Deadline deadline) {
  const platform::Route route{.values = {project.listing.id, installation_id.to_string()}};
  try {
    while (true) {
      auto status = platform::call(project.api.configuration, platform::get_installation, route);
      if (status.connected_count > 0) return status;
      if (deadline.expired()) return std::nullopt;
      std::this_thread::sleep_until(deadline.capped(poll_interval).time());
    }
  } catch (const base::Error& error) {
    core::print_notice("Could not check the collector's connection: " +
                       core::terminal_safe(error.chain()).text);
    return std::nullopt;
  }
}

} // namespace corvane::collector
