#include "toml/document.h"

#include "support.h"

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

// Wherever toml++ asks whether these letters are white space, its answer is undefined, so they are
// refused there; in strings and comments they are read. The sanitized build checks the second half.
TEST(TomlDocument, TakesNoLetterForWhiteSpace) {
  for (const std::string_view text :
       {"tʔў = 1\n", "t é= 1\n", "t = 1 é\n", R"(t = "a\é")", "t = \"\"\"a\\\n  é\"\"\"\n",
        "t = \"\"\"\"\"\" é\n", "a = \"\"\"x\"\"\"\n# c\nb = 1 é\n",
        "t = \"\"\"a\\\n \xC2\xA0é\"\"\"\n", "t = \"\"\"a\\\n\xE3\x80\x80é\"\"\"\n"}) {
    EXPECT_THROW(Document{text}, base::Error) << text;
  }
  for (const std::string_view text :
       {"t = \"é\" # é\n", "t = 'é'\n", "t = '''a\\\n  é'''\n", "t = \"\"\"é\\\n  \\u00E9\"\"\"\n",
        R"(t = "\"é")", "# é\n[\"é\"]\nk = \"\"\"\né\"\"\"\n"}) {
    EXPECT_NO_THROW(Document{text}) << text;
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
