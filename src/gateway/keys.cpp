#include "gateway/keys.h"

#include "config/binding.h"
#include "project/api_keys.h"

namespace corvane::gateway {

namespace {

GatewayKeyCheck check_stored_key(const project::CurrentProject& current,
                                 const config::GatewayKeyStore& store) {
  const auto record = store.read();
  if (!record) return GatewayKeyCheck::not_stored;
  const bool is_active =
      project::is_active_project_api_key(current.api, current.listing.id, record->key_id);
  return is_active ? GatewayKeyCheck::active : GatewayKeyCheck::inactive;
}

} // namespace

std::string gateway_key_profile(const project::CurrentProject& current) {
  return config::binding_digest(current.api.origin(), current.listing.organization_name,
                                current.listing.id);
}

bool reuse_or_create_gateway_key(const project::CurrentProject& current,
                                 const config::GatewayKeyStore& store) {
  if (check_stored_key(current, store) == GatewayKeyCheck::active) return true;

  const project::CreatedToken key = project::create_project_api_key(
      current.api, current.listing.id, "corvane-cli-gateway", {"project:gateway_proxy"});
  try {
    store.write({
        .target = current.api.origin(),
        .organization = current.listing.organization_name,
        .project_id = current.listing.id,
        .key_id = key.id,
        .token = key.token,
    });
  } catch (const base::Error& error) {
    core::fail({core::ErrorCategory::partial, "gateway_key_storage_failed"},
               "Gateway key {} was created but could not be stored; revoke that key in Corvane "
               "before retrying ({})",
               key.id, error.message());
  }
  return false;
}

GatewayKeyCheck check_gateway_key_status(const std::string& data_dir,
                                         const config::TargetOptions& options, bool validate) {
  if (!validate) return GatewayKeyCheck::not_validated;
  try {
    const project::CurrentProject current = project::resolve_current_project(data_dir, options);
    return check_stored_key(current, config::GatewayKeyStore(gateway_key_profile(current)));
  } catch (const base::Error&) {
    return GatewayKeyCheck::validation_failed;
  }
}

} // namespace corvane::gateway
