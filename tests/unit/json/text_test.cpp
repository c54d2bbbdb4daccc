#include "json/codec.h"

#include "support.h"

#include <gmock/gmock.h>

namespace corvane::json {
namespace {

using test_support::failure_of;
using testing::StartsWith;

TEST(JsonText, WritesTheCanonicalForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[3, 3.0, -0, 18446744073709551615, -9223372036854775808, 18446744073709551616]",
       "[3,3.0,-0.0,18446744073709551615,-9223372036854775808,1.8446744073709552e19]"},
      {"[0.1, 1e15, 1e16, 0.00001, 0.000001, 1e-999, 5e-324]",
       "[0.1,1000000000000000.0,1e16,0.00001,1e-6,0.0,5e-324]"},
      {R"({"b":1,"a":{},"b":[],"B":null})", R"({"B":null,"a":{},"b":[]})"},
      {R"("long enough for words \u0000\/\ud83d\ude00\u007f\n\\\"")",
       "\"long enough for words \\u0000/😀\x7f\\n\\\\\\\"\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(to_text(parse(text)), written);
}

TEST(JsonText, RefusesWhatIsNotJsonWithoutQuotingIt) {
  for (const auto* text :
       {"[1,]", "{\"a\":1,}", "01", "1.", "-", "1e999", "\"\\ud800\"", "\"\xc0\x80\"", "\"a\tb\"",
        "secret", "[1 2]", "{\"a\" 1}", "{1:2}", "[] []", "\"\\u+123\""}) {
    const std::string failure = failure_of([&] { parse(text); });
    EXPECT_THAT(failure, testing::HasSubstr(" at line 1 column ")) << text;
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr(text)));
  }
}

TEST(JsonText, BoundsNesting) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_EQ(to_text(parse(nested(127))), nested(127));
  EXPECT_THAT(failure_of([&] { parse(nested(128)); }), StartsWith("recursion limit exceeded"));
}

TEST(JsonText, IndentsForPeopleWithoutDrivingTheirTerminal) {
  const Value value = parse(R"({"a":[1,{}],"b":"\u007f\u009b\u202e\u200dé"})");
  const std::string text = to_text(value, {.indented = true, .terminal_safe = true});
  EXPECT_EQ(text,
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": \"\\u007f\\u009b\\u202e\u200dé\"\n}");
  EXPECT_EQ(parse(text), value);
}

} // namespace
} // namespace corvane::json
