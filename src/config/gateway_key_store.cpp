#include "config/gateway_key_store.h"

#include "base/environment.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "config/binding.h"
#include "config/credential_store.h"
#include "config/lock_order.h"
#include "config/names.h"
#include "config/secret_service.h"
#include "config/urls.h"

namespace corvane::config {

GatewayKeyStore::GatewayKeyStore(std::string profile) : profile_(std::move(profile)) {
  if (profile_.size() != 64 ||
      profile_.find_first_not_of("0123456789abcdef") != std::string::npos) {
    throw base::Error("Gateway key profile must be 64 lowercase hexadecimal characters");
  }
}

base::HeldLock GatewayKeyStore::lock() const {
  const auto directory = base::user_data_directory();
  if (!directory)
    throw base::Error("could not determine the user data directory for Gateway key locking");
  const std::string name = fmt::format("corvane-cli/gateway-key-locks/{}.lock", profile_);
  return base::HeldLock::take(gateway_key_lock, [&] {
    return base::wait_for_lock(base::join_path(*directory, name), gateway_key_lock.name);
  });
}

std::optional<GatewayKeyRecord> GatewayKeyStore::read() const {
  const auto secret = ask_credential_store_worker("read Gateway key", [account = account()] {
    return base::with_context("failed to read Corvane Gateway key",
                              [&] { return get_secret(account); });
  });
  if (!secret) return std::nullopt;

  GatewayKeyRecord record;
  check_stored_record([&] {
    try {
      record = json::parse<GatewayKeyRecord>(*secret);
    } catch (const json::ReadError& error) {
      // The reason alone, which never quotes the stored text and so never the token.
      throw base::Error("failed to parse Corvane Gateway key: {}", error.without_values());
    }
    validate(record);
  });
  return record;
}

void GatewayKeyStore::write(const GatewayKeyRecord& record) const {
  validate(record);
  run_on_credential_store_worker("write Gateway key", [account = account(),
                                                       secret = json::to_text(record)] {
    base::with_context("failed to write Corvane Gateway key", [&] { set_secret(account, secret); });
  });
}

void GatewayKeyStore::validate(const GatewayKeyRecord& record) const {
  if (record.version != 1) throw base::Error("unsupported Gateway key record version");
  base::with_context("Gateway key target is invalid", [&] { parse_base_url(record.target); });
  validate_organization_name(record.organization);
  if (record.project_id.empty() || record.key_id.empty()) {
    throw base::Error("Gateway key project and key identifiers must not be empty");
  }
  if (record.token.empty() || !base::is_visible_ascii(record.token)) {
    throw base::Error("Gateway key token is not a valid HTTP credential");
  }
  if (binding_digest(record.target, record.organization, record.project_id) != profile_) {
    throw base::Error("Gateway key record belongs to a different profile");
  }
}

} // namespace corvane::config
