#pragma once

// Which organization a credential belongs to. Only the MCP server can tell.

#include "config/target.h"

namespace corvane::mcp {

/// For a platform token that is not saved yet. It touches no credential store.
std::string organization_of_platform_token(const std::string& origin,
                                           const std::string& platform_token);

/// For `CORVANE_API_KEY` when it is set, which must then match `--org`; else for the saved sign-in.
std::string organization_of_credential(const config::TargetOptions& target);

/// For the saved sign-in, whatever the environment holds.
std::string organization_of_sign_in(const config::TargetOptions& target);

/// Does nothing unless both `--org` and `CORVANE_API_KEY` are given.
void check_environment_api_key(const config::TargetOptions& target);

} // namespace corvane::mcp
