#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::base {

/// A version as Semantic Versioning 2.0 defines and orders it. Build metadata is checked and
/// dropped.
struct SemanticVersion {
  std::array<uint64_t, 3> numbers{};
  std::vector<std::string> prerelease;

  static std::optional<SemanticVersion> parse(std::string_view text);

  bool operator==(const SemanticVersion&) const = default;
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
};

} // namespace corvane::base
