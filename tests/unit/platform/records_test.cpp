#include "platform/records/alerts.h"
#include "platform/records/api_keys.h"
#include "platform/records/fleet.h"
#include "platform/records/organizations.h"
#include "platform/records/rollouts.h"
#include "platform/records/variables.h"

#include "support.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace corvane::platform {
namespace {

using test_support::failure_of;

/// An API key whose members after `scopes` are given by `rest`.
std::string api_key_with(std::string_view scopes, std::string_view rest = "") {
  return fmt::format(
      R"({{"active":true,"all_projects":false,"created_at":"2025-01-01T00:00:00Z",)"
      R"("created_by":null,"created_by_name":null,"description":null,"expires_at":null,)"
      R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","last_used_at":null,"name":"n",)"
      R"("organization_id":"0f8fad5b-d9cb-469f-a165-70867728950e","project_id":null,)"
      R"("project_name":null,"updated_at":null,"updated_by":null,"user_id":null,)"
      R"("scopes":{}{}}})",
      scopes, rest);
}

TEST(Records, ReadAnApiKeysGatewaySettings) {
  const auto gateway_settings = [](std::string_view claims) {
    const auto key = json::parse<ApiKeyRead>(api_key_with("[]", claims));
    return key.claims ? json::to_text(*key.claims) : "none";
  };
  EXPECT_EQ(gateway_settings(""), "none");
  EXPECT_EQ(gateway_settings(R"(,"claims":null)"), "none");
  EXPECT_EQ(gateway_settings(R"(,"claims":{"x":[1]})"), "{}");
  EXPECT_EQ(gateway_settings(R"(,"claims":{"project:gateway_proxy":null})"), "{}");
  EXPECT_EQ(
      gateway_settings(R"(,"claims":[{"cache_enabled":null,"spending_limit_daily":-2147483648}])"),
      R"({"project:gateway_proxy":{"cache_enabled":null,"spending_limit_daily":-2147483648}})");
  EXPECT_THAT(failure_of([] {
                json::parse<ApiKeyRead>(api_key_with(
                    "[]", R"(,"claims":{"project:gateway_proxy":{"spending_limit_total":10.5}})"));
              }),
              testing::StartsWith("invalid type: floating point `10.5`, expected i32"));
}

TEST(Records, ReadScopesOnlyByTheirExactNames) {
  const auto scopes = [](std::string_view list) {
    return json::to_text(json::parse<ApiKeyRead>(api_key_with(list)).scopes);
  };
  EXPECT_EQ(scopes(R"(["project:read",{"project:read":null},"instance:admin"])"),
            R"(["project:read","project:read","instance:admin"])");
  for (const std::string_view refused :
       {"[5]", "[null]", "[[]]", "[{}]", R"([{"project:read":null,"project:write":null}])"}) {
    EXPECT_EQ(failure_of([&] { scopes(refused); }).substr(0, 14), "expected value") << refused;
  }
  EXPECT_THAT(
      failure_of([&] { scopes(R"(["Project:read"])"); }),
      testing::StartsWith("unknown variant `Project:read`, expected one of `instance:admin`, "
                          "`instance:billing`"));
  EXPECT_THAT(failure_of([&] { scopes(R"([{"project:read":1}])"); }),
              testing::StartsWith("invalid type: integer `1`, expected unit"));
}

TEST(Records, ReadAPlanOrAVariableKindOnlyByName) {
  using Plan = json::Nullable<SubscriptionPlan>;
  EXPECT_EQ(json::to_text(json::parse<Plan>(R"({"team":null})")), R"("team")");
  EXPECT_EQ(json::to_text(json::parse<Plan>("null")), "null");
  EXPECT_EQ(json::to_text(json::parse<VariableKind>(R"({"prompt":null})")), R"("prompt")");
  for (const std::string_view refused : {"5", "[]", "{}", R"({"team":null,"growth":null})"}) {
    EXPECT_EQ(failure_of([&] { json::parse<Plan>(refused); }).substr(0, 14), "expected value")
        << refused;
  }
  for (const std::string_view refused : {"5", "null", "{}", R"({"general":null,"prompt":null})"}) {
    EXPECT_EQ(failure_of([&] { json::parse<VariableKind>(refused); }).substr(0, 14),
              "expected value")
        << refused;
  }
}

TEST(Records, ReadAConditionFromAnArray) {
  const auto read = [](std::string_view text) {
    return json::to_text(json::parse<ConditionsInner>(text));
  };
  EXPECT_EQ(read(R"(["key-is-present","a"])"), R"({"kind":"key-is-present","attribute":"a"})");
  EXPECT_EQ(read(R"(["value-equals","a",null,1])"),
            R"({"kind":"value-equals","attribute":"a","value":1})");
  for (const char* text :
       {"[]", R"(["value-equals","a"])", R"(["key-is-present","a","value-equals"])"}) {
    EXPECT_THROW(read(text), json::ReadError) << text;
  }
}

TEST(Records, ReadAnAssignmentFromAShortArray) {
  const auto read =
      json::parse<AlertChannelAssignmentRead>(R"(["0f8fad5b-d9cb-469f-a165-70867728950e"])");
  EXPECT_FALSE(read.schedule_id);
}

/// Whether Fleet's answer reads, and when it does not, the start of the reason.
template <class Record> std::string reading(const std::string& text) {
  const std::string failure = test_support::failure_of([&] { json::parse<Record>(text); });
  return failure == "no failure" ? "reads" : failure;
}

TEST(Records, ReadFleetAnswersByWhatTheyMustHold) {
  constexpr std::string_view id = R"("0f8fad5b-d9cb-469f-a165-70867728950e")";
  const std::string installation = fmt::format(
      R"("created_at":"2026-01-01T00:00:00Z","environment":"e","id":{0},"kind":"sdk",)"
      R"("mode":"managed","name":"n","placement":"host","profile_id":{0},"project_id":{0})",
      id);
  const std::string credential = fmt::format(
      R"("created_at":"2026-01-01T00:00:00Z","id":{0},"installation_id":null,"kind":"runtime",)"
      R"("name":"n","profile_id":{0},"project_id":{0},"token_hint":"t")",
      id);
  const auto enrollment = [&](std::string_view delivery) {
    return fmt::format(R"({{"credential":{{{},"expires_at":"2026-02-01T00:00:00+01:00",)"
                       R"("revoked_at":null}},"credential_delivery":"{}","installation":{{{},)"
                       R"("assignment_id":null}},"opamp_url":"wss://o","token":"s"}})",
                       credential, delivery, installation);
  };
  const std::pair<std::string, std::string_view> cases[] = {
      {"{" + installation + "}", "missing field `assignment_id`"},
      {"{" + installation + R"(,"assignment_id":null,"bridge":null,"extra":[1])" + "}", "reads"},
      {"{" + installation + R"(,"assignment_id":null,"bridge":{"namespaces":[]}})", "reads"},
      {"{" + installation + R"(,"assignment_id":null,"bridge":{"name":"b"}})",
       "missing field `namespaces`"},
      {"{" + installation + R"(,"assignment_id":null,"kind":"agent"})", "duplicate field `kind`"},
  };
  for (const auto& [text, outcome] : cases)
    EXPECT_THAT(reading<InstallationRead>(text), testing::StartsWith(outcome)) << text;

  EXPECT_EQ(reading<HostEnrollmentRead>(enrollment("replaced")), "reads");
  EXPECT_THAT(reading<HostEnrollmentRead>(enrollment("reissued")),
              testing::StartsWith("unknown variant `reissued`, expected `issued` or `replaced`"));
  EXPECT_THAT(
      reading<CredentialRead>("{" + credential + R"(,"expires_at":null,"revoked_at":null})"),
      testing::StartsWith("invalid type: null"));
  EXPECT_EQ(reading<FleetPageCollectorPolicyRead>(R"({"items":[],"next_cursor":null})"), "reads");
  EXPECT_THAT(reading<FleetPageCollectorPolicyRead>(R"({"items":[]})"),
              testing::StartsWith("missing field `next_cursor`"));
}

} // namespace
} // namespace corvane::platform
