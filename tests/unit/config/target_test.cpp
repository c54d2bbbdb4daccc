#include "config/target.h"

#include "config/profiles.h"
#include "support.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace corvane::config {
namespace {

using test_support::ScopedVariable;
using testing::HasSubstr;

const std::string us(regions[0].hosted_base_url);
const std::string eu(regions[1].hosted_base_url);
const std::string own = "https://own.example";

class Target : public testing::Test {
protected:
  /// "origin (source) organization-or-credential", or the failure.
  static std::string resolve(const TargetOptions& options) {
    try {
      const auto [origin, credential, organization] = resolve_platform_target(options);
      return fmt::format("{} ({}) {}{}", origin.base_url, label_of(origin.source),
                         organization.value_or(""), credential.value_or(""));
    } catch (const base::Error& error) {
      return error.chain();
    }
  }

  test_support::ScratchDirectory scratch;
  std::string path = scratch / "active-oauth.toml";
  ScopedVariable directory{"CORVANE_CLI_CONFIG_DIR", scratch.path()};
  ScopedVariable no_key{"CORVANE_API_KEY", std::nullopt};
  ScopedVariable no_token{"CORVANE_TOKEN", std::nullopt};
};

TEST_F(Target, FollowsTheSavedProfiles) {
  EXPECT_EQ(resolve({}), us + " (default region) ");
  remember_oauth_profile(path, us, "twice");
  remember_oauth_profile(path, eu, "twice");
  remember_oauth_profile(path, eu, "acme");
  EXPECT_EQ(resolve({.organization = "twice"}), eu + " (OAuth profile) twice");

  remember_oauth_profile(path, own + "/", "mine");
  EXPECT_EQ(resolve({}), own + " (OAuth profile) mine");
  EXPECT_EQ(resolve({.base_url = own, .region = regions[0]}), own + " (explicit target) mine");
  EXPECT_EQ(resolve({.region = regions[1]}), eu + " (explicit target) ");
  EXPECT_EQ(resolve({.organization = "acme"}), eu + " (OAuth profile) acme");
  EXPECT_EQ(resolve({.organization = "other"}), own + " (OAuth profile) other");
  EXPECT_THAT(resolve({.organization = "twice"}), HasSubstr("saved for multiple Corvane origins"));
}

TEST_F(Target, KeepsAHeadlessCredentialInItsRegion) {
  const ScopedVariable token("CORVANE_TOKEN", "plain");
  EXPECT_THAT(resolve({}), HasSubstr("cannot tell which Corvane instance"));
  EXPECT_EQ(resolve({.base_url = own}), own + " (explicit target) plain");
  EXPECT_EQ(resolve({.organization = "acme"}), us + " (default region) acme");

  const std::string key = fmt::format("{}eu_secret", build::credential_prefix);
  const ScopedVariable api_key("CORVANE_API_KEY", key);
  EXPECT_EQ(resolve({.organization = "acme"}), eu + " (headless credential) " + key);
  EXPECT_EQ(resolve({.base_url = own}),
            "the headless credential belongs to the eu region, not " + own);

  const ScopedVariable empty_key("CORVANE_API_KEY", "");
  EXPECT_THAT(resolve({}), HasSubstr("must be nonempty"));
}

TEST_F(Target, RemembersAHundredProfilesAndForgetsThemInTurn) {
  const auto name = [](int number) { return fmt::format("org-{}", number); };
  for (int i = 0; i <= 100; ++i) remember_oauth_profile(path, us, name(i));
  EXPECT_FALSE(forget_oauth_profile(path, us, name(0)));
  for (int i = 100; i > 0; --i) {
    ASSERT_EQ(read_active_oauth_profile(path)->organization, name(i));
    EXPECT_TRUE(forget_oauth_profile(path, us, name(i)));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace corvane::config
