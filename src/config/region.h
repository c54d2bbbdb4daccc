#pragma once

#include "config/build_settings.h"

#include <array>
#include <optional>
#include <string_view>

namespace corvane::config {

/// One of the places where the platform is hosted.
struct Region {
  std::string_view code; ///< on the command line, and inside headless credentials
  std::string_view description;
  std::string_view data_region;
  std::string_view hosted_base_url;
  std::string_view gateway_url;

  static std::optional<Region> from_code(std::string_view code);

  /// Ignores trailing slashes, and compares the rest exactly.
  static std::optional<Region> from_hosted_base_url(std::string_view text);

  bool operator==(const Region&) const = default;
};

constexpr std::array<Region, 2> regions{{
    {"us", "Hosted Corvane service in the United States", "us-east4", build::us_origin,
     build::us_gateway_url},
    {"eu", "Hosted Corvane service in the European Union", "europe-west4", build::eu_origin,
     build::eu_gateway_url},
}};

constexpr Region default_region = regions[0];

} // namespace corvane::config
