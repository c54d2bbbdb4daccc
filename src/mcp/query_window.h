#pragma once

#include "base/date_time.h"

#include <optional>

namespace corvane::mcp {

struct QueryWindow {
  std::optional<std::string> start = {};
  std::optional<std::string> end;
};

/// Turns `--start` and `--end`, each an ISO time or a lookback such as "24h", into the texts to
/// send. A time is sent as it was typed; a lookback start counts back from the end.
QueryWindow parse_query_window(const QueryWindow& typed, base::DateTime now);

} // namespace corvane::mcp
