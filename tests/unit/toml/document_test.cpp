#include "toml/document.h"

#include "toml/read.h"

#include "support.h"

#include <gmock/gmock.h>

namespace corvane::toml {
namespace {

using test_support::failure_of;

struct Edit {
  std::string_view before;
  std::string_view after;
};

TEST(TomlDocument, SetsAKeyHoweverItsTableIsSpelled) {
  const std::vector<Edit> edits{
      {"", "[t]\nk = 1\n"},
      {"a = 2\r\n", "a = 2\r\n\r\n[t]\r\nk = 1\r\n"},
      {"\xEF\xBB\xBF[t] # é", "\xEF\xBB\xBF[t] # é\nk = 1"},
      {"[t]\na = [\n 1, # ]\n]\n\n# u\n[u]\n", "[t]\na = [\n 1, # ]\n]\nk = 1\n\n# u\n[u]\n"},
      {"s = '''\n[t]\nk = 2'''\n", "s = '''\n[t]\nk = 2'''\n\n[t]\nk = 1\n"},
      {"[ \"\\u0074\" ]\n  'k'\t=  \"é#\" # why\n", "[ \"\\u0074\" ]\n  'k'\t=  1 # why\n"},
      {"t.a = 2\nb = 3\n[u]\nt.a = 4\n", "t.a = 2\nt.k = 1\nb = 3\n[u]\nt.a = 4\n"},
      {"\"t.k\" = 2\n", "\"t.k\" = 2\n\n[t]\nk = 1\n"},
      {"[t.x]\nk = 2\n", "[t.x]\nk = 2\n\n[t]\nk = 1\n"},
      {"[[t.x]]\n[t.y]\n", "[[t.x]]\n[t.y]\n\n[t]\nk = 1\n"},
      {"[t]\n[t.k.a]\nb = 2\n[u]\n[t.k.c]\n", "[t]\nk = 1\n[u]\n"},
      {"[t]\nk.a = 2\nz = 3\nk.b = 4\n", "[t]\nz = 3\nk = 1\n"},
  };
  for (const auto& [before, after] : edits) {
    Document document(before);
    document.set({"t", "k"}, "1");
    EXPECT_EQ(document.text(), after);
    document.set({"t", "k"}, "1");
    EXPECT_EQ(document.text(), after);
  }
}

TEST(TomlDocument, RemovesOnlyTheLinesThatDefineAKey) {
  const std::vector<Edit> edits{
      {"a = 2\r\n\r\n[t]\r\nk = 1", "a = 2"},
      {"\"t\\u0000\" = 1\nt = 2\n", "\"t\\u0000\" = 1\n"},
      {"# about\n[t]\n# inside\nk = \"\"\"\n[u]\"\"\"\"\n[tt]\n", "# about\n# inside\n[tt]\n"},
      {"t.a = 1\nb = 2\n\n[[t.c]]\nd = 3\n\n[u]\nt = 4\n", "b = 2\n\n[u]\nt = 4\n"},
  };
  for (const auto& [before, after] : edits) {
    Document document(before);
    document.remove({"t"});
    EXPECT_EQ(document.text(), after);
  }
}

// toml++'s own test for white space has no defined answer for these letters; the one that it is
// built with says "no", which the sanitized build checks. Where only invalid TOML has them, even
// where a value that toml++ reads ahead runs into a quote, they are refused; in strings and
// comments they are read.
TEST(TomlDocument, TakesNoLetterForWhiteSpace) {
  for (const std::string_view text :
       {"tʔў = 1\n", "t é= 1\n", "t = 1 é\n", R"(t = "a\é")", "t = \"\"\"\"\"\" é\n",
        "a = \"\"\"x\"\"\"\n# c\nb = 1 é\n", "t = \"\"\"a\\é\"\"\"\n",
        "t = \"\"\"a\\ \tʔ\n\"\"\"\n", "t = 2\"[é\\\n[t]\n"}) {
    EXPECT_THROW(Document{text}, base::Error) << text;
  }
  for (const std::string_view text :
       {"t = \"é\" # é\n", "t = 'é'\n", "t = '''a\\\n  é'''\n", "t = \"\"\"é\\\n  \\u00E9\"\"\"\n",
        R"(t = "\"é")", "# é\n[\"é\"]\nk = \"\"\"\né\"\"\"\n"}) {
    EXPECT_NO_THROW(Document{text}) << text;
  }
}

// After a line-ending backslash, the first code point that is not a space, tab or line end is
// content however far beyond ASCII it lies, and means what its escape means. toml++ alone skips
// the spaces beyond ASCII there, and cannot test some letters at all.
TEST(TomlDocument, ReadsWhatFollowsALineEndingBackslashAsContent) {
  const std::vector<std::pair<std::string, std::string_view>> code_points{
      {"é", R"(\u00E9)"},
      {"ü", R"(\u00FC)"},
      {"ы", R"(\u044B)"},
      {"Ω", R"(\u03A9)"},
      {"ў", R"(\u045E)"},
      {"ʔ", R"(\u0294)"},
      {"§", R"(\u00A7)"},
      {"あ", R"(\u3042)"},
      {"、", R"(\u3001)"},
      {"\xEF\xB8\x8F", R"(\uFE0F)"},
      {"\xC2\xA0", R"(\u00A0)"},
      {"\xE3\x80\x80", R"(\u3000)"},
      {"\xE2\x80\xA8", R"(\u2028)"},
      {"\xF0\x9F\x98\x80", R"(\U0001F600)"},
  };
  for (const auto& [code_point, escape] : code_points) {
    for (const std::string_view gap : {"\n", "\n  ", "\n\t", " \r\n\n \t"}) {
      const auto document = [&](std::string_view spelling) {
        return fmt::format("t = \"\"\"a\\{}{}b\"\"\"\n", gap, spelling);
      };
      const std::string text = document(code_point);
      const json::Value read = to_json(text);
      EXPECT_EQ(read, to_json(document(escape))) << text;
      EXPECT_EQ(read["t"], "a" + code_point + "b") << text;
      EXPECT_NO_THROW(Document{text}) << text;
    }
  }

  EXPECT_EQ(to_json("[\"é\"]\nt = \"\"\"\\\n  é\\\n\tü \\\n\n\"\"\" # é\n"),
            to_json("[\"é\"]\nt = \"\"\"\\\n  \\u00E9\\\n\t\\u00FC \\\n\n\"\"\" # é\n"));

  // A syntax error is placed in the text as written, not in the copy that toml++ reads.
  const std::vector<Edit> errors{
      {"t = \"\"\"a\\\n é\"\"\" x\n", "t = \"\"\"a\\\n e\"\"\" x\n"},
      {"t = \"\"\"a\\\n  \xF0\x9F\x98\x80\"\"\"x\n", "t = \"\"\"a\\\n  X\"\"\"x\n"},
      {"t = \"\"\"a\\\n\xF0\x9F\x98\x80\\\n é", "t = \"\"\"a\\\nX\\\n e"},
      {"# '''\nt = \"\"\"a\\\n \xC2\xA0\"\"\" x\n", "# '''\nt = \"\"\"a\\\n X\"\"\" x\n"},
  };
  for (const auto& [text, in_ascii] : errors) {
    const std::string failure = failure_of([&] { to_json(text); });
    EXPECT_THAT(failure, testing::StartsWith("TOML parse error at line ")) << text;
    EXPECT_EQ(failure, failure_of([&] { to_json(in_ascii); })) << text;
  }
}

// Only a basic string goes on after a line-ending backslash: a literal one keeps the backslash and
// what follows it, and quotes in a comment open no string. Read wrongly, the letter after the line
// end comes out as the six letters of its escape, or the no-break space is skipped.
TEST(TomlDocument, ReadsLiteralStringsAndCommentsAsTheyAre) {
  const std::vector<std::pair<std::string_view, std::string_view>> values{
      {"t = '''a\\\né'''\n", "a\\\né"},
      {"t = '''a\\\n\xC2\xA0z'''\n", "a\\\n\xC2\xA0z"},
      {"t = '''\n# \"\"\"\\\n  \xC2\xA0'''\n", "# \"\"\"\\\n  \xC2\xA0"},
      {"# \"\"\"\nt = \"\"\"a\\\n\xC2\xA0z\"\"\"\n", "a\xC2\xA0z"},
      {"# '''\nt = \"\"\"a\\\n  é\\\n\xC2\xA0z\"\"\"\n", "aé\xC2\xA0z"},
      {"s = \"\"\"x\"\"\" # '''\nt = \"\"\"a\\\n\xC2\xA0z\"\"\"\n", "a\xC2\xA0z"},
      {"s = '\"\"\"' # \"\"\"\nt = \"\"\"a\\\n\xC2\xA0z\"\"\"\n", "a\xC2\xA0z"},
  };
  for (const auto& [text, value] : values) {
    const json::Value read = to_json(text);
    EXPECT_EQ(read["t"].text(), value) << text;
  }
}

TEST(TomlDocument, RefusesAnEditThatWouldDamageIt) {
  for (const std::string_view text : {"t = { k = 2 }\n", "[[t]]\nk = 2\n", "t = 2\n"}) {
    Document document(text);
    EXPECT_EQ(failure_of([&] { document.set({"t", "k"}, "1"); }),
              "`t` is not a standard TOML table");
    EXPECT_NE(failure_of([&] { document.set({"u", "k"}, "["); }), "no failure");
    EXPECT_EQ(document.text(), text);
  }
}

} // namespace
} // namespace corvane::toml
