#pragma once

// Organization API keys that are bound to one project. Failures carry codes.

#include "project/platform_api.h"

namespace corvane::project {

constexpr core::SecretKind api_key_kind{"API key", "api_key_created_invalid",
                                        "api_key_created_output_failed"};

/// The scope names that permission words stand for, each once, in the order of first mention.
std::vector<std::string> expand_permission_words(const std::vector<std::string>& words);

/// An answer that differs from the request in any way is refused.
CreatedToken create_project_api_key(const PlatformApiContext& api, const std::string& project_id,
                                    const std::string& name,
                                    const std::vector<std::string>& scope_names);

/// True when the organization lists the key as active, and bound to that project.
bool is_active_project_api_key(const PlatformApiContext& api, std::string_view project_id,
                               std::string_view key_id);

} // namespace corvane::project
