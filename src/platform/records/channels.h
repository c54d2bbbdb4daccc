#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class WebhookFormat { automatic, slack_blockkit, slack_legacy, raw_data };
JSON_ENUM(WebhookFormat, "auto", "slack-blockkit", "slack-legacy", "raw-data");

enum class PagerdutyRegion { us, eu };
JSON_ENUM(PagerdutyRegion, "us", "eu");

struct Webhook {
  WebhookFormat format;
  json::Tag<"webhook"> type = {};
  std::string url;
};
JSON_RECORD(Webhook, format, type, url);

struct Opsgenie {
  std::string auth_key;
  std::optional<std::string> base_url;
  json::Tag<"opsgenie"> type = {};
};
JSON_RECORD(Opsgenie, auth_key, base_url, type);

struct Pagerduty {
  std::optional<PagerdutyRegion> region;
  std::string routing_key;
  json::Tag<"pagerduty"> type = {};
};
JSON_RECORD(Pagerduty, region, routing_key, type);

struct PagerdutyIntegration {
  base::Uuid install_id;
  base::Uuid service_id;
  json::Tag<"pagerduty-integration"> type = {};
};
JSON_RECORD(PagerdutyIntegration, install_id, service_id, type);

struct Notification {
  std::vector<base::Uuid> recipients;
  json::Tag<"notification"> type = {};
};
JSON_RECORD(Notification, recipients, type);

struct SlackIntegration {
  std::string channel_id;
  std::optional<bool> include_agent_prompt;
  base::Uuid install_id;
  json::Tag<"slack-integration"> type = {};
};
JSON_RECORD(SlackIntegration, channel_id, include_agent_prompt, install_id, type);

struct Email {
  std::vector<std::string> recipients;
  json::Tag<"email"> type = {};
};
JSON_RECORD(Email, recipients, type);

struct WebPush {
  std::vector<base::Uuid> recipients;
  json::Tag<"web-push"> type = {};
};
JSON_RECORD(WebPush, recipients, type);

template <json::Literal Name>
using ChannelConfig = json::FirstMatch<Name, Webhook, Opsgenie, Pagerduty, PagerdutyIntegration,
                                       Notification, SlackIntegration, Email, WebPush>;
using Config = ChannelConfig<"Config">;
using ChannelUpdateConfig = ChannelConfig<"ChannelUpdateConfig">;

struct ChannelRead {
  bool active;
  Config config;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  base::Uuid id;
  std::string label;
  base::Uuid organization_id;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
};
JSON_RECORD(ChannelRead, active, config, created_at, created_by_name, id, label, organization_id,
            updated_at, updated_by_name);

struct ChannelCreate {
  Config config;
  std::string label;
};
JSON_RECORD(ChannelCreate, config, label);

struct ChannelUpdate {
  json::ThreeState<bool> active;
  json::ThreeState<ChannelUpdateConfig> config;
  json::ThreeState<std::string> label;
};
JSON_RECORD(ChannelUpdate, active, config, label);

constexpr Operation<Nothing, std::vector<ChannelRead>> list_channels{"GET", "/v1/channels/"};
constexpr Operation<ChannelCreate, ChannelRead> create_channel{"POST", "/v1/channels/"};
constexpr Operation<Nothing, ChannelRead> get_channel{"GET", "/v1/channels/{}/"};
constexpr Operation<ChannelUpdate, ChannelRead> update_channel{"PUT", "/v1/channels/{}/"};
constexpr Operation<Nothing, Nothing> delete_channel{"DELETE", "/v1/channels/{}/"};

} // namespace corvane::platform
