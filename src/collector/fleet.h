#pragma once

// The requests of a managed install to the project's Fleet.

#include "collector/collector_project.h"
#include "collector/identity.h"
#include "collector/policy.h"

namespace corvane::collector {

/// Every page, in the platform's order.
std::vector<CollectorPolicy> list_collector_policies(const CollectorProject& project);

/// The answer's URL and credential have not been checked yet.
platform::HostEnrollmentRead enrol_collector_host(const CollectorProject& project,
                                                  const CollectorPolicy& policy,
                                                  const HostIdentity& host);

/// Fails unless the answer's URL and credential are fit for the enrolment tool, which runs as root.
void validate_enrollment_answer(const platform::HostEnrollmentRead& answer, bool plaintext);

/// Asks at least once. Gives the status that shows a connection; none when the deadline came first
/// or a request failed, which is only mentioned on standard error, since the install has succeeded.
std::optional<platform::InstallationStatusRead>
wait_for_collector_connection(const CollectorProject& project, const base::Uuid& installation_id,
                              base::Deadline deadline);

} // namespace corvane::collector
