#include "config/region.h"

#include "base/text.h"

#include <algorithm>

namespace corvane::config {

namespace {

std::optional<Region> find_region(std::string_view Region::* member, std::string_view text) {
  const auto* region = std::ranges::find(regions, text, member);
  return region != regions.end() ? std::optional(*region) : std::nullopt;
}

} // namespace

std::optional<Region> Region::from_code(std::string_view code) {
  return find_region(&Region::code, code);
}

std::optional<Region> Region::from_hosted_base_url(std::string_view text) {
  return find_region(&Region::hosted_base_url, base::trim_trailing_bytes(text, "/"));
}

} // namespace corvane::config
