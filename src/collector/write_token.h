#pragma once

// The project write token with which an unmanaged collector sends its telemetry.

#include "collector/collector_project.h"

namespace corvane::collector {

/// The token in this directory's credentials file, if that file is sound, belongs to this very
/// project, and holds a token that the collector can use.
std::optional<std::string> find_saved_write_token(const CollectorProject& project);

/// A failure tells the user when there may be a token to revoke.
std::string create_collector_write_token(const CollectorProject& project);

} // namespace corvane::collector
