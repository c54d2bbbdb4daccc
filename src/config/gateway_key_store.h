#pragma once

#include "base/descriptor.h"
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

/// Names a project's key without revealing anything: 64 hexadecimal digits.
std::string gateway_key_profile(std::string_view target, std::string_view organization,
                                std::string_view project_id);

/// The credential-store entry of one profile.
class GatewayKeyStore {
public:
  explicit GatewayKeyStore(std::string profile);

  /// Excludes other processes from this profile until the descriptor is closed.
  base::Descriptor lock() const;

  std::optional<GatewayKeyRecord> read() const;
  void write(const GatewayKeyRecord& record) const;

private:
  void validate(const GatewayKeyRecord& record) const;
  std::string account() const { return "gateway-key|" + profile_; }

  std::string profile_;
};

} // namespace corvane::config
