#pragma once

// Four shapes of condition, each of which is there to affirm and to deny.

#include "json/record.h"

namespace corvane::platform {

template <json::Literal Kind> struct ValueCondition {
  json::Tag<Kind> kind;
  std::string attribute;
  json::Value value;
};
using ValueEquals = ValueCondition<"value-equals">;
JSON_RECORD(ValueEquals, kind, attribute, value);
using ValueDoesNotEqual = ValueCondition<"value-does-not-equal">;
JSON_RECORD(ValueDoesNotEqual, kind, attribute, value);

template <json::Literal Kind> struct ListCondition {
  json::Tag<Kind> kind;
  std::string attribute;
  std::vector<json::Value> values;
};
using ValueIsIn = ListCondition<"value-is-in">;
JSON_RECORD(ValueIsIn, kind, attribute, values);
using ValueIsNotIn = ListCondition<"value-is-not-in">;
JSON_RECORD(ValueIsNotIn, kind, attribute, values);

template <json::Literal Kind> struct PatternCondition {
  json::Tag<Kind> kind;
  std::string attribute;
  json::Value pattern;
};
using ValueMatchesRegex = PatternCondition<"value-matches-regex">;
JSON_RECORD(ValueMatchesRegex, kind, attribute, pattern);
using ValueDoesNotMatchRegex = PatternCondition<"value-does-not-match-regex">;
JSON_RECORD(ValueDoesNotMatchRegex, kind, attribute, pattern);

template <json::Literal Kind> struct KeyCondition {
  json::Tag<Kind> kind;
  std::string attribute;
};
using KeyIsPresent = KeyCondition<"key-is-present">;
JSON_RECORD(KeyIsPresent, kind, attribute);
using KeyIsNotPresent = KeyCondition<"key-is-not-present">;
JSON_RECORD(KeyIsNotPresent, kind, attribute);

using ConditionsInner =
    json::TaggedOrArray<"ConditionsInner", "kind", ValueEquals, ValueDoesNotEqual, ValueIsIn,
                        ValueIsNotIn, ValueMatchesRegex, ValueDoesNotMatchRegex, KeyIsPresent,
                        KeyIsNotPresent>;

struct Rollout {
  json::Map<double> labels;
};
JSON_RECORD(Rollout, labels);

struct RolloutOverride {
  std::vector<ConditionsInner> conditions;
  Rollout rollout;
};
JSON_RECORD(RolloutOverride, conditions, rollout);

// A variable's definition has looser forms of the same three.

struct ConditionData {
  std::optional<std::string> attribute;
  std::optional<std::string> kind;
  std::optional<std::string> pattern;
  json::ThreeState<json::Value> value;
  std::optional<std::vector<json::Value>> values;
};
JSON_RECORD(ConditionData, attribute, kind, pattern, value, values);

struct RolloutData {
  json::Map<double> labels;
  std::optional<double> latest_weight;
};
JSON_RECORD(RolloutData, labels, latest_weight);

struct OverrideData {
  std::vector<ConditionData> conditions;
  json::ThreeState<std::string> description;
  json::ThreeState<std::string> name;
  RolloutData rollout;
};
JSON_RECORD(OverrideData, conditions, description, name, rollout);

} // namespace corvane::platform
