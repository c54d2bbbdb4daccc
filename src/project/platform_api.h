#pragma once

// What setting up a project needs of the REST API. Failures carry `api_*` codes, and no request is
// ever repeated.

#include "core/one_time_secret.h"
#include "platform/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::project {

using platform::connect_platform_api;
using platform::PlatformApiContext;

struct ProjectListingEntry {
  std::string id;
  std::string organization_name;
  std::string project_name;
  std::optional<std::string> description;

  /// "acme/checkout".
  std::string full_name() const { return organization_name + "/" + project_name; }
};

struct CreatedToken {
  std::string id;
  std::string token;
};

constexpr core::SecretKind read_token_kind{"read token", "project_read_token_created_invalid",
                                           "project_read_token_created_output_failed"};
constexpr core::SecretKind write_token_kind{"write token", "project_write_token_created_invalid",
                                            "project_write_token_created_output_failed"};

/// In the server's order.
std::vector<ProjectListingEntry> list_platform_projects(const PlatformApiContext& api);

/// The answer is not checked against the name.
ProjectListingEntry create_platform_project(const PlatformApiContext& api, const std::string& name);

// These tokens never expire. An answer for another project, or without a usable token, is refused.
CreatedToken create_project_read_token(const PlatformApiContext& api,
                                       const std::string& project_id);
CreatedToken create_project_write_token(const PlatformApiContext& api,
                                        const std::string& project_id);

/// True when the project lists the write token as active, and as its own.
bool is_active_project_write_token(const PlatformApiContext& api, const std::string& project_id,
                                   std::string_view token_id);

} // namespace corvane::project
