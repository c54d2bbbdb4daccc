#pragma once

#include "platform/operation.h"
#include "platform/records/rollouts.h"

namespace corvane::platform {

enum class VariableKind { general, prompt };
JSON_ENUM(VariableKind, "general", "prompt");

} // namespace corvane::platform

template <>
inline constexpr bool corvane::json::expects_name_only<corvane::platform::VariableKind> = true;

namespace corvane::platform {

struct LatestVersion {
  std::string serialized_value;
  int32_t version;
};
JSON_RECORD(LatestVersion, serialized_value, version);

struct LabelsValue {
  std::string serialized_value;
  int32_t version;
  std::string ref;
};
JSON_RECORD(LabelsValue, serialized_value, version, ref);

struct VariableConfig {
  static constexpr bool array_may_end_early = true;

  json::ThreeState<std::vector<std::string>> aliases;
  json::ThreeState<std::string> description;
  json::ThreeState<std::string> display_name;
  json::ThreeState<std::string> example;
  std::optional<json::Object> json_schema;
  std::optional<VariableKind> kind;
  json::Map<LabelsValue> labels;
  std::optional<LatestVersion> latest_version;
  std::string name;
  std::vector<RolloutOverride> overrides;
  json::ThreeState<std::string> prompt_slug;
  Rollout rollout;
  std::optional<json::Object> template_inputs_schema;
  json::ThreeState<std::string> type_name;
};
JSON_RECORD(VariableConfig, aliases, description, display_name, example, json_schema, kind, labels,
            latest_version, name, overrides, prompt_slug, rollout, template_inputs_schema,
            type_name);

struct VariablesConfig {
  json::Map<VariableConfig> variables;
};
JSON_RECORD(VariablesConfig, variables);

struct LabelRead {
  base::Uuid id;
  std::string label;
  json::Nullable<std::string> serialized_value;
  json::Nullable<std::string> target_label;
  std::string target_type;
  base::DateTime updated_at;
  json::NullIfAbsent<base::Uuid> updated_by;
  json::NullIfAbsent<std::string> updated_by_name;
  base::Uuid variable_definition_id;
  json::NullIfAbsent<base::Uuid> version_id;
  json::NullIfAbsent<int32_t> version_number;
};
JSON_RECORD(LabelRead, id, label, serialized_value, target_label, target_type, updated_at,
            updated_by, updated_by_name, variable_definition_id, version_id, version_number);

struct VersionRead {
  base::DateTime created_at;
  json::Nullable<base::Uuid> created_by;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  base::Uuid id;
  std::string serialized_value;
  base::Uuid variable_definition_id;
  int32_t version;
};
JSON_RECORD(VersionRead, created_at, created_by, created_by_name, description, id, serialized_value,
            variable_definition_id, version);

struct VariableDefinitionRead {
  json::Nullable<std::vector<std::string>> aliases;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  json::Nullable<std::string> display_name;
  json::Nullable<std::string> example;
  bool external;
  base::Uuid id;
  json::Value json_schema;
  VariableKind kind;
  json::Map<LabelRead> labels;
  json::Nullable<VersionRead> latest_version;
  std::string name;
  std::vector<OverrideData> overrides;
  base::Uuid project_id;
  json::Nullable<std::string> prompt_slug;
  RolloutData rollout;
  json::Value template_inputs_schema;
  json::Nullable<base::Uuid> type_id;
  json::Nullable<std::string> type_name;
  base::DateTime updated_at;
  json::Nullable<std::string> updated_by_name;
};
JSON_RECORD(VariableDefinitionRead, aliases, created_at, created_by_name, description, display_name,
            example, external, id, json_schema, kind, labels, latest_version, name, overrides,
            project_id, prompt_slug, rollout, template_inputs_schema, type_id, type_name,
            updated_at, updated_by_name);

struct LabelsValue1 {
  std::string serialized_value;
  json::Tag<"label"> target_type = {};
  json::ThreeState<int32_t> version;
  std::string target_label;
};
JSON_RECORD(LabelsValue1, serialized_value, target_type, version, target_label);

struct VariableDefinitionCreateRequest {
  std::optional<std::vector<std::string>> aliases;
  json::Nullable<std::string> description;
  json::ThreeState<std::string> example;
  std::optional<bool> external;
  std::optional<std::string> initial_serialized_value;
  json::Nullable<json::Object> json_schema;
  json::ThreeState<json::Map<LabelsValue1>> labels;
  std::string name;
  std::vector<OverrideData> overrides;
  RolloutData rollout;
  json::ThreeState<json::Object> template_inputs_schema;
  std::optional<base::Uuid> type_id;
};
JSON_RECORD(VariableDefinitionCreateRequest, aliases, description, example, external,
            initial_serialized_value, json_schema, labels, name, overrides, rollout,
            template_inputs_schema, type_id);

struct VariableDefinitionUpdateRequest {
  json::ThreeState<std::vector<std::string>> aliases;
  json::ThreeState<std::string> description;
  json::ThreeState<std::string> example;
  std::optional<bool> external;
  json::ThreeState<json::Object> json_schema;
  json::ThreeState<json::Map<LabelsValue1>> labels;
  std::optional<std::string> name;
  std::optional<std::vector<OverrideData>> overrides;
  std::optional<RolloutData> rollout;
  json::ThreeState<json::Object> template_inputs_schema;
  std::optional<base::Uuid> type_id;
};
JSON_RECORD(VariableDefinitionUpdateRequest, aliases, description, example, external, json_schema,
            labels, name, overrides, rollout, template_inputs_schema, type_id);

constexpr Operation<Nothing, VariablesConfig> get_variables_config{"GET",
                                                                   "/v1/projects/{}/variables/"};
constexpr Operation<VariableDefinitionCreateRequest, VariableDefinitionRead> create_variable{
    "POST", "/v1/projects/{}/variables/"};
constexpr Operation<Nothing, VariableConfig> get_variable{"GET", "/v1/projects/{}/variables/{}/"};
constexpr Operation<VariableDefinitionUpdateRequest, VariableDefinitionRead> update_variable{
    "PUT", "/v1/projects/{}/variables/{}/"};

} // namespace corvane::platform
