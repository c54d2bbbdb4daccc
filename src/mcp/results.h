#pragma once

// Reading what a tool returned. A result of the wrong shape is `mcp_workflow_result_invalid`, and
// every text that a typed reader gives is terminal-safe.

#include "base/url.h"
#include "core/safe_text.h"
#include "json/record.h"

namespace corvane::mcp {

/// Fails with `mcp_tool_failed` when the result says that the tool failed.
void check_tool_result_error(const json::Value& result, std::string_view tool_name);

/// The result's data, once: its structured content, else what its content amounts to.
json::Value extract_tool_result(json::Value result);

struct TokenProject {
  static constexpr auto json_order = json::MemberOrder::sorted;
  core::SafeText id;
  std::optional<core::SafeText> project_name;
};
JSON_RECORD(TokenProject, id, project_name);

/// The identity behind a credential.
struct TokenContext {
  static constexpr auto json_order = json::MemberOrder::sorted;
  core::SafeText organization_name;
  std::optional<core::SafeText> user_name;
  std::optional<core::SafeText> user_email;
  std::vector<core::SafeText> scopes;
  json::Nullable<TokenProject> project;
};
JSON_RECORD(TokenContext, organization_name, user_name, user_email, scopes, project);

TokenContext read_token_context(const json::Value& result);
std::string read_token_organization(const json::Value& result);

/// "organization/project", a tab and the id, in the server's order.
std::vector<std::string> project_list_lines(const json::Value& result);
/// The names alone, sorted.
json::Array project_list_records(const json::Value& result);

struct LinkResult {
  base::Url url = {};
  bool handoff = false; ///< the URL signs its opener in, so it is never shown
  std::optional<std::string> reason = {};
};

/// Fails with `mcp_link_invalid` when the URL is not safe to open.
LinkResult read_link_result(const json::Value& result, bool handoff_requested);

// For people.
std::string render_text_result(const json::Value& result);
std::string render_query_result(json::Value result);

} // namespace corvane::mcp
