#pragma once

#include <string_view>

namespace corvane::collector {

struct YamlOutline {
  size_t documents = 0;
  size_t top_level_mappings = 0;
};

/// Parses `text` to its end, and expands no alias. Throws an `Error` that gives a position and
/// never quotes the text, which may hold a secret.
YamlOutline outline_yaml(std::string_view text);

} // namespace corvane::collector
