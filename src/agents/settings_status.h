#pragma once

#include "json/record.h"

namespace corvane::agents {

/// How an agent's settings compare with those that we would write.
enum class SettingsStatus {
  not_configured,
  configured,
  needs_update, ///< they are ours, but writing them again would change them
  conflict,     ///< somebody else's value has one of our keys
};
JSON_ENUM(SettingsStatus, "not_configured", "configured", "needs_update", "conflict");

/// The worse of the two: `configured` only when both are.
constexpr SettingsStatus merge_config_status(SettingsStatus left, SettingsStatus right) {
  using enum SettingsStatus;
  for (const SettingsStatus status : {conflict, needs_update, not_configured}) {
    if (left == status || right == status) return status;
  }
  return configured;
}

} // namespace corvane::agents
