#pragma once

// Whether a newer release is out, as the release feed says.

#include "json/record.h"

#include <string>

namespace corvane::setup {

struct VersionReport {
  std::string distribution;
  std::string latest_version;
  json::Nullable<std::string> sdk_version;
  bool update_available;
  std::string version;
};
JSON_RECORD(VersionReport, distribution, latest_version, sdk_version, update_available, version);

/// Asks the release feed. Fails with `version_check_failed`.
VersionReport check_version();

} // namespace corvane::setup
