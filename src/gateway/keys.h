#pragma once

// A project's permanent Gateway key, which is kept in the OS credential store and nowhere else.

#include "config/gateway_key_store.h"
#include "project/current_project.h"

namespace corvane::gateway {

/// Names the key's entry in the store.
std::string gateway_key_profile(const project::CurrentProject& current);

/// Creates and stores a key, unless the stored one is still active; true when it is. Needs the
/// store's lock. Throws `Error`.
bool reuse_or_create_gateway_key(const project::CurrentProject& current,
                                 const config::GatewayKeyStore& store);

enum class GatewayKeyCheck { not_validated, not_stored, active, inactive, validation_failed };

/// Never fails. Without `validate` it contacts neither the store nor the platform.
GatewayKeyCheck check_gateway_key_status(const std::string& data_dir,
                                         const config::TargetOptions& options, bool validate);

} // namespace corvane::gateway
