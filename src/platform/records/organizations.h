#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class SubscriptionPlan {
  personal,
  team,
  growth,
  enterprise_cloud,
  non_stripe,
  enterprise,
  internal
};
JSON_ENUM(SubscriptionPlan, "personal", "team", "growth", "enterprise_cloud", "non_stripe",
          "enterprise", "internal");

} // namespace corvane::platform

template <>
inline constexpr bool corvane::json::expects_name_only<corvane::platform::SubscriptionPlan> = true;

namespace corvane::platform {

enum class OrganizationCreatePlan { free, team };
JSON_ENUM(OrganizationCreatePlan, "free", "team");

struct OrganizationLink {
  std::string icon;
  std::string name;
  std::string url;
};
JSON_RECORD(OrganizationLink, icon, name, url);

struct OrganizationReadV1 {
  bool ai_enabled;
  bool ai_training_enabled;
  json::Nullable<std::string> avatar;
  json::Nullable<std::string> billing_email;
  base::DateTime created_at;
  json::Nullable<std::string> description;
  bool gateway_enabled;
  json::Nullable<std::string> github_handle;
  bool has_admin_panel;
  base::Uuid id;
  json::Nullable<std::vector<OrganizationLink>> links;
  json::Nullable<std::string> location;
  json::Nullable<std::string> organization_display_name;
  std::string organization_name;
  json::Nullable<base::DateTime> planless_grace_period_ends_at;
  json::Nullable<int32_t> spending_cap;
  json::Nullable<base::DateTime> spending_cap_reached_at;
  json::Nullable<SubscriptionPlan> subscription_plan;
  base::DateTime updated_at;
};
JSON_RECORD(OrganizationReadV1, ai_enabled, ai_training_enabled, avatar, billing_email, created_at,
            description, gateway_enabled, github_handle, has_admin_panel, id, links, location,
            organization_display_name, organization_name, planless_grace_period_ends_at,
            spending_cap, spending_cap_reached_at, subscription_plan, updated_at);

struct OrganizationCreate {
  std::optional<std::string> avatar;
  std::optional<OrganizationCreatePlan> creation_intent;
  std::optional<std::string> description;
  std::optional<std::string> github_handle;
  std::optional<std::vector<OrganizationLink>> links;
  std::optional<std::string> location;
  std::optional<std::string> organization_display_name;
  std::string organization_name;
};
JSON_RECORD(OrganizationCreate, avatar, creation_intent, description, github_handle, links,
            location, organization_display_name, organization_name);

struct OrganizationUpdate {
  std::optional<std::string> avatar;
  std::optional<std::string> billing_email;
  std::optional<std::string> description;
  std::optional<std::string> github_handle;
  std::optional<std::vector<OrganizationLink>> links;
  std::optional<std::string> location;
  std::optional<std::string> organization_display_name;
  std::optional<std::string> organization_name;
};
JSON_RECORD(OrganizationUpdate, avatar, billing_email, description, github_handle, links, location,
            organization_display_name, organization_name);

constexpr Operation<Nothing, std::vector<OrganizationReadV1>> list_organizations{
    "GET", "/v1/organizations/"};
constexpr Operation<OrganizationCreate, OrganizationReadV1> create_organization{
    "POST", "/v1/organizations/"};
constexpr Operation<Nothing, OrganizationReadV1> get_organization{"GET", "/v1/organizations/{}/"};
constexpr Operation<OrganizationUpdate, OrganizationReadV1> update_organization{
    "PUT", "/v1/organizations/{}/"};
constexpr Operation<Nothing, Nothing> delete_organization{"DELETE", "/v1/organizations/{}/"};

} // namespace corvane::platform
