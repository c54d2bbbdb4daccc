#pragma once

#include <string>
#include <string_view>

namespace corvane::config {

/// Names a project without revealing anything: 64 hexadecimal digits. Agents' settings and the
/// credential store hold these digests, so the way they are computed can never change.
std::string binding_digest(std::string_view origin, std::string_view organization,
                           std::string_view project);

} // namespace corvane::config
