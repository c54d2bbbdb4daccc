#pragma once

#include <string_view>

namespace corvane::config {

/// 2 to 50 lower-case letters, digits and hyphens, with no hyphen at an end or beside another.
bool is_slug(std::string_view name);

/// Throws `Error`.
void validate_organization_name(std::string_view name);

} // namespace corvane::config
