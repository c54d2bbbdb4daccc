#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  /// Takes the plain, hyphenated, braced and URN forms, in either case. Throws `Error`.
  static Uuid parse(std::string_view text);

  /// Takes the 8-4-4-4-12 form only.
  static std::optional<Uuid> from_hyphenated(std::string_view text);

  /// Hyphenated, in lower case.
  std::string to_string() const;

  auto operator<=>(const Uuid&) const = default;
};

} // namespace corvane::base
