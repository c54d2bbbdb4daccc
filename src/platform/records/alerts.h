#pragma once

#include "platform/operation.h"
#include "platform/records/channels.h"

namespace corvane::platform {

enum class AlertNotifyWhen {
  has_matches,
  has_matches_changed,
  matches_changed,
  starts_having_matches
};
JSON_ENUM(AlertNotifyWhen, "has_matches", "has_matches_changed", "matches_changed",
          "starts_having_matches");

enum class AlertSuppressionReason { paused, snoozed, target_too_low };
JSON_ENUM(AlertSuppressionReason, "paused", "snoozed", "target_too_low");

enum class AlertQueryCheckStatus { ok, slow, timed_out, not_checked };
JSON_ENUM(AlertQueryCheckStatus, "ok", "slow", "timed_out", "not_checked");

struct AlertSuppression {
  bool evaluated;
  AlertSuppressionReason reason;
  json::Nullable<base::DateTime> until;
};
JSON_RECORD(AlertSuppression, evaluated, reason, until);

struct AlertQueryCheck {
  json::Nullable<int32_t> duration_ms;
  std::string message;
  AlertQueryCheckStatus status;
  bool timed_out;
};
JSON_RECORD(AlertQueryCheck, duration_ms, message, status, timed_out);

struct AlertChannelRead {
  bool active;
  Config config;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  base::Uuid id;
  std::string label;
  base::Uuid organization_id;
  json::Nullable<base::Uuid> schedule_id;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
};
JSON_RECORD(AlertChannelRead, active, config, created_at, created_by_name, id, label,
            organization_id, schedule_id, updated_at, updated_by_name);

struct AlertChannelAssignmentRead {
  static constexpr bool array_may_end_early = true;

  base::Uuid channel_id;
  json::NullIfAbsent<base::Uuid> schedule_id;
};
JSON_RECORD(AlertChannelAssignmentRead, channel_id, schedule_id);

struct AlertWithLastRun {
  bool active;
  std::vector<AlertChannelAssignmentRead> channel_assignments;
  std::vector<AlertChannelRead> channels;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  std::vector<std::string> environments;
  json::Nullable<bool> fired;
  std::string frequency;
  json::Nullable<bool> has_errors;
  json::Nullable<bool> has_matches;
  base::Uuid id;
  json::ThreeState<std::string> integration_id;
  json::Nullable<base::DateTime> last_run;
  std::string name;
  AlertNotifyWhen notify_when;
  base::Uuid organization_id;
  base::Uuid project_id;
  std::string query;
  json::Value result;
  json::Nullable<int32_t> result_length;
  json::ThreeState<std::string> schedule_warning;
  json::ThreeState<int32_t> slo_bucket_tier;
  json::ThreeState<base::Uuid> slo_id;
  json::ThreeState<int32_t> slo_tier;
  json::ThreeState<bool> slo_tier_viable;
  json::Nullable<base::DateTime> snoozed_until;
  json::Nullable<AlertSuppression> suppression;
  std::string time_window;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
  std::string watermark;
};
JSON_RECORD(AlertWithLastRun, active, channel_assignments, channels, created_at, created_by_name,
            description, environments, fired, frequency, has_errors, has_matches, id,
            integration_id, last_run, name, notify_when, organization_id, project_id, query, result,
            result_length, schedule_warning, slo_bucket_tier, slo_id, slo_tier, slo_tier_viable,
            snoozed_until, suppression, time_window, updated_at, updated_by_name, watermark);

struct AlertSaveResult {
  bool active;
  std::vector<AlertChannelAssignmentRead> channel_assignments;
  std::vector<AlertChannelRead> channels;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  std::vector<std::string> environments;
  std::string frequency;
  base::Uuid id;
  json::ThreeState<std::string> integration_id;
  std::string name;
  AlertNotifyWhen notify_when;
  base::Uuid organization_id;
  base::Uuid project_id;
  std::string query;
  json::Nullable<AlertQueryCheck> query_check;
  json::ThreeState<std::string> schedule_warning;
  json::ThreeState<int32_t> slo_bucket_tier;
  json::ThreeState<base::Uuid> slo_id;
  json::ThreeState<int32_t> slo_tier;
  json::ThreeState<bool> slo_tier_viable;
  json::Nullable<base::DateTime> snoozed_until;
  json::Nullable<AlertSuppression> suppression;
  std::string time_window;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
  std::string watermark;
};
JSON_RECORD(AlertSaveResult, active, channel_assignments, channels, created_at, created_by_name,
            description, environments, frequency, id, integration_id, name, notify_when,
            organization_id, project_id, query, query_check, schedule_warning, slo_bucket_tier,
            slo_id, slo_tier, slo_tier_viable, snoozed_until, suppression, time_window, updated_at,
            updated_by_name, watermark);

struct AlertChannelAssignment {
  base::Uuid channel_id;
  json::ThreeState<base::Uuid> schedule_id;
};
JSON_RECORD(AlertChannelAssignment, channel_id, schedule_id);

struct AlertCreate {
  std::optional<bool> active;
  json::ThreeState<std::vector<AlertChannelAssignment>> channel_assignments;
  json::ThreeState<std::vector<base::Uuid>> channel_ids;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> environments;
  std::string frequency;
  std::string name;
  AlertNotifyWhen notify_when;
  json::Value query;
  std::string time_window;
  std::string watermark;
};
JSON_RECORD(AlertCreate, active, channel_assignments, channel_ids, description, environments,
            frequency, name, notify_when, query, time_window, watermark);

struct AlertUpdate {
  std::optional<bool> active;
  std::optional<std::vector<AlertChannelAssignment>> channel_assignments;
  json::ThreeState<std::vector<base::Uuid>> channel_ids;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> environments;
  std::optional<std::string> frequency;
  std::optional<std::string> name;
  std::optional<AlertNotifyWhen> notify_when;
  std::optional<std::string> query;
  std::optional<std::string> time_window;
  std::optional<std::string> watermark;
};
JSON_RECORD(AlertUpdate, active, channel_assignments, channel_ids, description, environments,
            frequency, name, notify_when, query, time_window, watermark);

constexpr Operation<Nothing, std::vector<AlertWithLastRun>> list_alerts{"GET",
                                                                        "/v1/projects/{}/alerts/"};
constexpr Operation<AlertCreate, AlertSaveResult> create_alert{"POST", "/v1/projects/{}/alerts/"};
constexpr Operation<Nothing, AlertWithLastRun> get_alert{"GET", "/v1/projects/{}/alerts/{}/"};
constexpr Operation<AlertUpdate, AlertSaveResult> update_alert{"PUT", "/v1/projects/{}/alerts/{}/"};
constexpr Operation<Nothing, Nothing> delete_alert{"DELETE", "/v1/projects/{}/alerts/{}/"};

} // namespace corvane::platform
