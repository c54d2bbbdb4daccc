#include "base/date_time.h"
#include "base/digest.h"
#include "base/semantic_version.h"
#include "base/sent_secrets.h"
#include "base/unicode.h"
#include "base/url.h"
#include "base/uuid.h"
#include "support.h"

#include <thread>

namespace corvane::base {
namespace {

using Cases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// Each text must come out of `convert` as expected, or fail with the expected message.
template <class Convert> void expect_outcomes(Cases cases, Convert convert) {
  for (const auto& [text, expected] : cases) {
    try {
      EXPECT_EQ(convert(text), expected);
    } catch (const Error& error) {
      EXPECT_EQ(error.chain(), expected) << text;
    }
  }
}

TEST(Url, ReadsAsABrowserDoes) {
  expect_outcomes(
      {
          {" HTTP://0x7f.1:80/a/%2e%2E/b c?d e#f g\n", "http://127.0.0.1/b%20c?d%20e#f%20g"},
          {"https:\\\\evil.example\\@localhost", "https://evil.example/@localhost"},
          {"http://localhost#@evil.example", "http://localhost/#@evil.example"},
          {"https://a@b:c@ho\tst:444", "https://a%40b:c@host:444/"},
          {"https://Faß.example", "https://xn--fa-hia.example/"},
          {"http://[0:0:0:0:0:ffff:127.0.0.1]", "http://[::ffff:7f00:1]/"},
          {"localhost:8000", "localhost:8000"},
          {"127.0.0.1:8000", "relative URL without a base"},
          {"https://", "empty host"},
          {"https://a:65536", "invalid port number"},
          {"https://1.2.3.256", "invalid IPv4 address"},
          {"https://[::1", "invalid IPv6 address"},
          {"https://a%2fb", "invalid domain character"},
      },
      [](std::string_view text) { return Url::parse(text).to_string(); });
}

TEST(Url, ResolvesReferences) {
  expect_outcomes(
      {
          {"", "https://h/a/b?q"},
          {"../../c", "https://h/c"},
          {"?r", "https://h/a/b?r"},
          {"/\\other", "https://other/"},
          {"http:c", "http://c/"},
      },
      [](std::string_view text) {
        return Url::parse("https://h/a/b?q#f").resolve(text).to_string();
      });
}

TEST(Url, KnowsLoopbackExactly) {
  for (const auto* text :
       {"http://LOCALHOST", "http://127.1", "http://2130706433", "http://[::1]"}) {
    EXPECT_TRUE(Url::parse(text).has_loopback_host()) << text;
  }
  for (const auto* text : {"http://localhost.", "http://a.localhost", "http://127.0.0.1.example",
                           "http://127.0.0.1..", "http://0.0.0.0", "http://[::ffff:127.0.0.1]"}) {
    EXPECT_FALSE(Url::parse(text).has_loopback_host()) << text;
  }
}

TEST(Url, HidesCredentialsEvenInTextThatDoesNotParse) {
  expect_outcomes(
      {
          {"https://u:pw@exa mple.com:99999/p@q", "https://***@exa mple.com:99999/p@q"},
          {"https:\\\\u:p@w@host?x@y", "https:\\\\***@host?x@y"},
          {"https:u@host#@", "https:***@host#@"},
          {"https://host/@a", "https://host/@a"},
          {"not a url", "not a url"},
      },
      hide_url_credentials);
}

TEST(DateTime, KeepsItsOffsetAndPrecision) {
  expect_outcomes(
      {
          {"0001-01-01 00:00:00.5+00:00", "0001-01-01T00:00:00.500Z"},
          {"9999-12-31t23:59:60.0000010009-05:30", "9999-12-31T23:59:60.000001-05:30"},
          {"2025-02-29T00:00:00Z", "input is out of range"},
          {"2025-01-01T00:00:00", "premature end of input"},
          {"2025-01-01T00:00:00Z ", "trailing input"},
          {"2025/01/01T00:00:00Z", "input contains invalid characters"},
      },
      [](std::string_view text) { return DateTime::parse(text).to_string(); });
  EXPECT_EQ(DateTime::parse("1970-01-01T02:00:01+02:00").unix_seconds, 1);
}

TEST(Uuid, TakesEachSpellingAndSaysWhyNot) {
  constexpr std::string_view id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  expect_outcomes(
      {
          {"0F8FAD5BD9CB469FA16570867728950E", id},
          {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", id},
          {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", id},
          {"{0f8fad5bd9cb469fa16570867728950e}", "invalid groups: expected the form 8-4-4-4-12"},
          {"0f8fad5b-d9cb469f-a165-70867728950e", "invalid groups: expected the form 8-4-4-4-12"},
          {"0f8fad5bd9cb469f", "invalid length: expected 32 digits, found 16"},
          {"0f8fad5g", "invalid character: found `g` at 8"},
      },
      [](std::string_view text) { return Uuid::parse(text).to_string(); });
}

TEST(SemanticVersion, OrdersPrereleases) {
  std::optional<SemanticVersion> previous;
  for (const auto* text : {"1.0.0-2", "1.0.0-11", "1.0.0-a", "1.0.0-a.1", "1.0.0+b-1", "1.10.0"}) {
    const auto version = SemanticVersion::parse(text);
    EXPECT_TRUE(previous < version) << text;
    previous = version;
  }
  for (const auto* text : {"1.0", "01.0.0", "1.0.0-", "1.0.0+\x1b"}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << text;
  }
}

TEST(Base64, IsStrict) {
  EXPECT_EQ(from_base64("aGk="), "hi");
  for (const auto* text : {"aGk", "aGl=", "aG k=", "aGk=\n", "a-k="}) {
    EXPECT_FALSE(from_base64(text)) << text;
  }
}

TEST(Unicode, IgnoresTheLocale) {
  EXPECT_EQ(to_lower(trim("\u2003ÉΣΟΣ \u0085")), "éσος");
  EXPECT_EQ(to_utf8_lossy("a\xe2\x82z\xed\xa0\x80"), "a\ufffdz\ufffd\ufffd\ufffd");
  EXPECT_EQ(terminal_safe_escape("\t\x1b\u009b\u2066\u200d\u2069"),
            "\\t\\u{1b}\\u{9b}\\u{2066}\u200d\\u{2069}");
  EXPECT_EQ(truncate_to_bytes("aé", 2), "a");
}

TEST(Unicode, CutsToTerminalColumns) {
  expect_outcomes(
      {{"abc", "ab"}, {"a\u754cb", "a"}, {"\u754c\u754c", "\u754c"}, {"e\u0301xy", "e\u0301x"}},
      [](std::string_view text) { return first_columns(text, 2); });
  EXPECT_EQ(first_columns("abc", 0), "");
}

TEST(SentSecrets, AreHiddenWholeWhileShortWordsStay) {
  remember_sent_secret("token-1234");
  remember_sent_secret("token-1234-refresh");
  remember_sent_secret("short");
  EXPECT_EQ(hide_sent_secrets("short token-1234-refresh, token-1234"),
            "short [hidden credential], [hidden credential]");
}

// A thread sends one request at a time: what it sent long before can no longer fail, while what
// an ended thread sent lately stays hidden, for an error that another thread tells.
TEST(SentSecrets, AreForgottenOnceNoRequestThatSentThemCanFail) {
  const auto secret = [](int number) { return fmt::format("secret-{:06}", number); };
  std::thread([&] {
    for (int number = 0; number < 20000; ++number) remember_sent_secret(secret(number));
  }).join();
  EXPECT_EQ(hide_sent_secrets(secret(0)), secret(0));
  EXPECT_EQ(hide_sent_secrets(secret(19999)), "[hidden credential]");

  for (int thread = 0; thread < 100; ++thread) {
    std::thread([&] { remember_sent_secret(secret(100000 + thread)); }).join();
  }
  EXPECT_EQ(hide_sent_secrets(secret(19999)), secret(19999));
  EXPECT_EQ(hide_sent_secrets(secret(100099)), "[hidden credential]");
}

} // namespace
} // namespace corvane::base
