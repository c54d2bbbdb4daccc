#pragma once

#include <string_view>

namespace corvane::config {

// Names have 2 to 50 lower-case letters, digits and hyphens, with no hyphen at an end or beside
// another. These throw `Error`.

void validate_name(std::string_view label, std::string_view name);
inline void validate_project_name(std::string_view name) { validate_name("project name", name); }

/// Also refuses "personal", which people mistake for an organization.
void validate_organization_name(std::string_view name);

} // namespace corvane::config
