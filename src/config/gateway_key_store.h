#pragma once

#include "base/lock_order.h"
#include "json/record.h"

namespace corvane::config {

struct GatewayKeyRecord {
  uint16_t version = 1;
  std::string target;
  std::string organization;
  std::string project_id;
  std::string key_id;
  std::string token;
};
JSON_RECORD(GatewayKeyRecord, version, target, organization, project_id, key_id, token);

/// The credential-store entry of one profile: the `binding_digest` of a record's target,
/// organization and project id.
class GatewayKeyStore {
public:
  explicit GatewayKeyStore(std::string profile);

  /// Excludes other processes from this profile until the descriptor is closed.
  base::HeldLock lock() const;

  std::optional<GatewayKeyRecord> read() const;
  void write(const GatewayKeyRecord& record) const;

private:
  void validate(const GatewayKeyRecord& record) const;
  std::string account() const { return "gateway-key|" + profile_; }

  std::string profile_;
};

} // namespace corvane::config
