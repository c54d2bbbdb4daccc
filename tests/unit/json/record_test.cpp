#include "json/record.h"

#include "support.h"

namespace corvane::json {
namespace {

using test_support::failure_of;

enum class Visibility { hidden, shown };
JSON_ENUM(Visibility, "private", "public");

struct Sample {
  int32_t count;
  Nullable<std::string> nullable;
  std::optional<Visibility> optional;
  NullIfAbsent<double> filled;
  ThreeState<Value> reference;
};
JSON_RECORD(Sample, count, nullable, optional, filled, (reference, "$ref"));

struct Circle {
  Tag<"circle"> kind;
  double radius;
};
JSON_RECORD(Circle, kind, radius);

struct Polygon {
  Map<base::Uuid> corners;
  Tag<"polygon"> kind;
};
JSON_RECORD(Polygon, corners, kind);

struct Free {
  int32_t b;
  int32_t a;
};
JSON_RECORD(Free, b, a);

struct InDeclaredOrder {
  static constexpr auto json_order = MemberOrder::declared;
  int32_t b;
  int32_t a;
};
JSON_RECORD(InDeclaredOrder, b, a);

struct InKeyOrder {
  static constexpr auto json_order = MemberOrder::sorted;
  int32_t b;
  int32_t a;
};
JSON_RECORD(InKeyOrder, b, a);

struct Holder {
  InKeyOrder sorted;
  Free free;
  InDeclaredOrder declared;
};
JSON_RECORD(Holder, sorted, free, declared);

template <class T> std::string round_trip(std::string_view text, Style style = {}) {
  return to_text(parse<T>(text), style);
}

TEST(Record, KeepsEachKindOfAbsenceApart) {
  EXPECT_EQ(round_trip<Sample>(R"({"nullable":null,"unknown":[{}],"count":-1})"),
            R"({"count":-1,"nullable":null,"filled":null})");
  EXPECT_EQ(round_trip<Sample>(R"({"count":1,"nullable":"a","optional":null,"$ref":null})"),
            R"({"count":1,"nullable":"a","filled":null,"$ref":null})");
  EXPECT_EQ(round_trip<Sample>(R"([1,"a",{"public":null},2,{"b":1,"a":2}])", {.sorted = true}),
            R"({"$ref":{"a":2,"b":1},"count":1,"filled":2.0,"nullable":"a","optional":"public"})");
  EXPECT_EQ(round_trip<Sample>(R"({"count":-0,"nullable":null})"),
            R"({"count":0,"nullable":null,"filled":null})");
  EXPECT_EQ(round_trip<Sample>("[1,null,null,null]"),
            R"({"count":1,"nullable":null,"filled":null})");
}

TEST(Record, KeepsTheOrderThatItFixesWhateverTheStyle) {
  const Holder holder{{2, 1}, {2, 1}, {2, 1}};
  EXPECT_EQ(to_text(holder),
            R"({"sorted":{"a":1,"b":2},"free":{"b":2,"a":1},"declared":{"b":2,"a":1}})");
  EXPECT_EQ(to_text(holder, {.sorted = true}),
            R"({"declared":{"b":2,"a":1},"free":{"a":1,"b":2},"sorted":{"a":1,"b":2}})");
}

TEST(Record, ExplainsWhatItRefuses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"count":1})", "missing field `nullable` at line 1 column 11"},
      {R"({"count":1,"count":1})", "duplicate field `count` at line 1 column 18"},
      {R"({"count":null})", "invalid type: null, expected i32 at line 1 column 13"},
      {"{\n\"count\":3.0}", "invalid type: floating point `3.0`, expected i32 at line 2 column 11"},
      {R"({"count":-0e0})",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 13"},
      {R"({"count":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
      {R"({"optional":"PUBLIC"})",
       "unknown variant `PUBLIC`, expected `private` or `public` at line 1 column 20"},
      {"[1,null]", "invalid length 2, expected struct Sample with 5 elements at line 1 column 8"},
      {"[1,null,null,null,1,1]", "trailing characters at line 1 column 21"},
      {R"("x")", R"(invalid type: string "x", expected struct Sample at line 1 column 3)"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure_of([text = text] { parse<Sample>(text); }), message);
  }
}

TEST(Record, ChoosesAmongRecords) {
  using ByTag = Tagged<"Shape", "kind", Circle, Polygon>;
  using ByTrial = FirstMatch<"Shape", Circle, Polygon>;
  const auto* polygon =
      R"({"corners":{"a":"{0000000A-0000-0000-0000-000000000000}"},"kind":"polygon"})";
  const auto* written =
      R"({"corners":{"a":"0000000a-0000-0000-0000-000000000000"},"kind":"polygon"})";
  EXPECT_EQ(round_trip<ByTag>(polygon), written);
  EXPECT_EQ(round_trip<ByTrial>(polygon), written);

  EXPECT_EQ(failure_of([] { parse<ByTag>(R"({"kind":"circle"})"); }),
            "missing field `radius` at line 1 column 17");
  EXPECT_EQ(failure_of([] { parse<ByTag>(R"({"kind":"dot"})"); }),
            "unknown variant `dot`, expected `circle` or `polygon` at line 1 column 13");
  EXPECT_EQ(failure_of([] { parse<ByTrial>(R"({"kind":"circle"})"); }),
            "data did not match any variant of untagged enum Shape at line 1 column 17");
}

} // namespace
} // namespace corvane::json
