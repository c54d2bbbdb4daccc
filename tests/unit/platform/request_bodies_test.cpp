// What users send with `--json` is read strictly, and sent again as the record holds it.

#include "platform/records/alerts.h"
#include "platform/records/channels.h"
#include "platform/records/dashboards.h"
#include "platform/records/organizations.h"
#include "platform/records/scim.h"
#include "platform/records/variables.h"

#include "support.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace corvane::platform {
namespace {

using test_support::failure_of;
using testing::StartsWith;

template <class Record> std::string resend(std::string_view text) {
  return json::to_text(json::parse<Record>(text));
}

struct Body {
  std::string (*resend)(std::string_view);
  std::string_view text;
  /// The body that is sent, or the start of the reader's message.
  std::string_view outcome;
};

constexpr std::string_view metadata = R"("metadata":{"name":"d","project":"p"})";

std::string dashboard(std::string_view kind, std::string_view spec) {
  return fmt::format(R"({{"definition":{{"kind":"{}",{},"spec":{}}},"name":"d","slug":"d"}})", kind,
                     metadata, spec);
}

TEST(RequestBodies, KeepThePresenceThatEachMemberPromises) {
  const std::string unnamed_dashboard = dashboard("dashboard", R"({"display":null})");
  const std::string without_display = dashboard("Dashboard", R"({"layouts":[],"panels":{}})");
  const std::string with_null_display =
      dashboard("Dashboard", R"({"display":null,"layouts":[],"panels":{}})");
  const Body bodies[] = {
      {resend<AlertCreate>, R"({"frequency":"f","name":"n","query":1,"time_window":"t",
                               "watermark":"w"})",
       "missing field `notify_when`"},
      {resend<AlertUpdate>, R"({"notify_when":{"has_matches_changed":null},"unknown":[{}]})",
       R"({"notify_when":"has_matches_changed"})"},
      {resend<AlertUpdate>, R"({"notify_when":"HAS_MATCHES"})",
       "unknown variant `HAS_MATCHES`, expected one of `has_matches`, `has_matches_changed`, "
       "`matches_changed`, `starts_having_matches`"},
      {resend<AlertUpdate>, R"({"channel_ids":{}})", "invalid type: map, expected a sequence"},
      {resend<ChannelUpdate>, R"({"config":{"type":"webhook","url":"u"}})",
       "data did not match any variant of untagged enum ChannelUpdateConfig"},
      {resend<ChannelUpdate>, R"({"config":["raw-data","webhook","u"]})",
       R"({"config":{"format":"raw-data","type":"webhook","url":"u"}})"},
      {resend<ChannelUpdate>, R"({"config":null})", R"({"config":null})"},
      {resend<ChannelUpdate>, "{}", "{}"},
      {resend<OrganizationCreate>, R"({"organization_name":"a","creation_intent":"enterprise"})",
       "unknown variant `enterprise`, expected `free` or `team`"},
      {resend<DashboardCreateRequest>, unnamed_dashboard,
       "unknown variant `dashboard`, expected `Dashboard`"},
      {resend<DashboardCreateRequest>, without_display, "missing field `display`"},
      {resend<DashboardCreateRequest>, with_null_display, with_null_display},
      {resend<DashboardUpdateRequest>, R"({"definition":null})", R"({"definition":null})"},
      {resend<VariableDefinitionUpdateRequest>,
       R"({"labels":{"l":{"serialized_value":"1","target_type":"label","target_label":"t"}}})",
       R"({"labels":{"l":{"serialized_value":"1","target_type":"label","target_label":"t"}}})"},
      {resend<VariableDefinitionUpdateRequest>,
       R"({"labels":{"l":{"serialized_value":"1","target_type":"label"}}})",
       "missing field `target_label`"},
      {resend<VariableDefinitionUpdateRequest>, R"({"labels":[]})",
       "invalid type: sequence, expected a map"},
      {resend<GroupUpdate>,
       R"({"schemas":[],"Operations":[{"op":"add","value":{"members":[{"value":"u"}]}},
                                      ["remove",null,[1,2.5]]]})",
       R"({"Operations":[{"op":"add","value":{"members":[{"value":"u"}]}},)"
       R"({"op":"remove","value":[1,2.5]}],"schemas":[]})"},
  };
  for (const Body& body : bodies) {
    std::string outcome;
    const std::string failure = failure_of([&] { outcome = body.resend(body.text); });
    if (failure != "no failure") outcome = failure;
    EXPECT_THAT(outcome, StartsWith(body.outcome)) << body.text;
  }
}

} // namespace
} // namespace corvane::platform
