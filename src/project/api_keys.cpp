#include "project/api_keys.h"

#include "platform/created_credential.h"
#include "platform/records/api_keys.h"

#include <algorithm>
#include <set>

namespace corvane::project {

namespace {

using core::ErrorCategory;
using platform::ApiKeyRead;
using platform::ApiKeyScope;

std::vector<std::string> scope_names_of(const std::string& word) {
  if (word == "write") return {"project:write_otlp"};
  if (word == "query" || word == "read") return {"project:read_otlp"};
  if (word == "gateway") return {"project:gateway_proxy"};
  if (word == "variables") return {"project:read_variables", "project:write_variables"};
  if (word.starts_with("project:")) return {word};
  core::fail({ErrorCategory::usage, "api_key_permission_unknown"},
             "unknown permission `{}`: expected write, query (or read), gateway, variables, or a "
             "documented project scope like `project:read_otlp`",
             word);
}

ApiKeyScope scope_named(std::string_view name) {
  if (const auto scope = json::from_name<ApiKeyScope>(name)) return *scope;
  core::fail({ErrorCategory::usage, "api_key_scope_unknown"},
             "scope `{}` is not part of the documented Platform API", name);
}

base::Uuid parse_project_id(std::string_view text) {
  try {
    return base::Uuid::parse(text);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::usage, "api_key_project_invalid"}, "project id is not a UUID: {}",
               error.message());
  }
}

bool is_as_requested(const ApiKeyRead& key, const platform::ApiKeyCreate& request) {
  const auto as_set = [](const auto& scopes) { return std::set(scopes.begin(), scopes.end()); };
  return key.project_id == request.project_id && key.active && !key.all_projects &&
         key.name == request.name && as_set(key.scopes) == as_set(request.scopes);
}

} // namespace

std::vector<std::string> expand_permission_words(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (const std::string& word : words) {
    for (std::string& name : scope_names_of(word)) {
      if (std::ranges::count(names, name) == 0) names.push_back(std::move(name));
    }
  }
  return names;
}

CreatedToken create_project_api_key(const PlatformApiContext& api, const std::string& project_id,
                                    const std::string& name,
                                    const std::vector<std::string>& scope_names) {
  std::vector<platform::ApiKeyScope> scopes;
  for (const std::string& scope : scope_names) scopes.push_back(scope_named(scope));
  const platform::ApiKeyCreate request{
      .name = name, .project_id = parse_project_id(project_id), .scopes = std::move(scopes)};

  const auto [key, token] =
      platform::call(api.configuration, platform::create_organization_api_key, {}, request);
  if (!is_as_requested(key, request)) {
    platform::fail_created_credential_mismatch(api_key_kind.label,
                                               "the requested project, name, or scopes");
  }
  platform::check_created_token_value(api_key_kind.label, token);
  return {key.id.to_string(), token};
}

bool is_active_project_api_key(const PlatformApiContext& api, std::string_view project_id,
                               std::string_view key_id) {
  const auto keys = platform::call(api.configuration, platform::list_organization_api_keys);
  return std::ranges::any_of(keys, [&](const ApiKeyRead& key) {
    return key.active && key.id.to_string() == key_id && key.project_id &&
           key.project_id->to_string() == project_id;
  });
}

} // namespace corvane::project
