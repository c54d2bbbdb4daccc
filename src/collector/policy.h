#pragma once

#include "platform/records/fleet.h"

namespace corvane::collector {

using CollectorPolicy = platform::CollectorPolicyRead;

/// The policy whose id, or else whose name, is `wanted`. When none is wanted: the only one, or the
/// one that the user picks. `project` is for messages.
CollectorPolicy choose_collector_policy(const std::vector<CollectorPolicy>& policies,
                                        const std::optional<std::string>& wanted, bool no_input,
                                        std::string_view project);

} // namespace corvane::collector
