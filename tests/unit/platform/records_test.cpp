#include "platform/records/alerts.h"
#include "platform/records/rollouts.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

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

} // namespace
} // namespace corvane::platform
