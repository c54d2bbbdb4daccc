#include "args/command.h"
#include "base/text.h"
#include "commands/api/endpoint.h"
#include "commands/root.h"

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

/// An argument that fills a segment of the path, and whether the parser requires it.
struct Filling {
  std::string_view name;
  bool required;
  /// PROJECT_ID of a group that takes this directory's project when it is left out.
  bool filled_from_directory;
};

/// The segments that take a value, as the route builder tells them apart: a whole `{}` or `{?}`.
/// Any other brace in a segment would be sent as it stands, which this reports.
std::vector<std::string_view> filled_segments(std::string_view path, std::string& wrong) {
  std::vector<std::string_view> segments;
  for (const std::string_view segment : base::split(path.substr(1), '/')) {
    if (segment == "{}" || segment == "{?}") {
      segments.push_back(segment);
    } else if (segment.find_first_of("{}") != std::string_view::npos) {
      wrong += fmt::format(" the segment `{}` is sent as it stands: only a whole `{{}}` or "
                           "`{{?}}` takes a value.",
                           segment);
    }
  }
  return segments;
}

std::string names_of(const std::vector<Filling>& filling) {
  std::vector<std::string_view> names;
  for (const Filling& each : filling) names.push_back(each.name);
  return base::join(names, ", ");
}

void check_operation(std::string_view words, std::string_view path,
                     const std::vector<Filling>& filling) {
  std::string wrong;
  const std::vector<std::string_view> segments = filled_segments(path, wrong);
  if (segments.size() != filling.size()) {
    wrong += fmt::format(" {} segments take a value, filled in order by [{}]: give each one "
                         "positional argument from the group down, or --provider-name.",
                         segments.size(), names_of(filling));
  } else {
    for (size_t index = 0; index < segments.size(); ++index) {
      const Filling& each = filling[index];
      if (segments[index] == "{?}" && each.required) {
        wrong +=
            fmt::format(" {} is required, but fills `{{?}}`, which may be left out.", each.name);
      } else if (segments[index] == "{}" && !each.required && !each.filled_from_directory) {
        wrong += fmt::format(" {} may be left out, but fills `{{}}`, which the route builder "
                             "refuses empty: declare it with `identifier(...)`.",
                             each.name);
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << "`" << words << "` (" << path << "):" << wrong;
}

/// Holds each operation beneath `command` to the arguments that fill its path, from the root down;
/// returns how many operations it saw.
size_t check_operations(const args::Command& command, std::string words,
                        std::vector<Filling> filling, bool directory_project) {
  words += words.empty() ? std::string(command.name) : " " + std::string(command.name);
  if (const auto* group = std::any_cast<ApiGroup>(&command.annotation))
    directory_project = directory_project || group->defaults_to_directory_project;
  for (const args::Argument& argument : command.arguments) {
    if (!fills_path(argument)) continue;
    filling.push_back({argument.name, argument.required,
                       directory_project && filling.empty() && argument.name == "PROJECT_ID"});
  }
  size_t seen = 0;
  for (const args::Command& subcommand : command.subcommands)
    seen += check_operations(subcommand, words, filling, directory_project);
  if (!command.run) return seen;

  const auto* operation = std::any_cast<ApiOperation>(&command.annotation);
  if (operation == nullptr) {
    ADD_FAILURE() << "`" << words << "` runs no operation: declare it with `expose`";
    return seen;
  }
  check_operation(words, *operation->path, filling);
  return seen + 1;
}

TEST(ApiOperations, EachPathSegmentThatTakesAValueHasAnArgumentThatFillsIt) {
  const args::Command root = root_command();
  const args::Command* api = args::find_subcommand(root, "api");
  ASSERT_NE(api, nullptr);
  std::vector<Filling> filling;
  for (const args::Argument& argument : root.arguments) {
    if (fills_path(argument)) filling.push_back({argument.name, argument.required, false});
  }
  EXPECT_GT(check_operations(*api, std::string(root.name), filling, false), 0U);
}

TEST(ApiOperations, TheRouteBuilderRefusesAPathThatItCannotFill) {
  struct Case {
    std::string_view path;
    platform::Route route;
    std::string_view refusal; ///< empty when the route fills the path
  };
  const std::vector<Case> cases = {
      {"/v1/channels/{}/", {{"a"}}, ""},
      {"/scim/{?}/Users/{}", {{std::nullopt, "b"}}, ""},
      {"/v1/channels/{}/", {{std::nullopt}}, "has no value for its segment 1"},
      {"/v1/channels/{}/", {}, "more segments to fill"},
      {"/v1/channels/", {{"a"}}, "0 segments to fill, not 1"},
      {"/v1/channels/id-{}/", {{"a"}}, "not a whole"},
  };
  for (const Case& each : cases) {
    if (each.refusal.empty()) {
      EXPECT_NO_THROW(platform::check_route(each.path, each.route)) << each.path;
      continue;
    }
    try {
      platform::check_route(each.path, each.route);
      ADD_FAILURE() << each.path << " was taken";
    } catch (const base::Error& error) {
      EXPECT_NE(error.chain().find(each.refusal), std::string::npos) << error.chain();
    }
  }
  // The directory's project is filled in after the check that comes before consent.
  EXPECT_NO_THROW(platform::check_route("/v1/projects/{}/alerts/{}/", {{std::nullopt, "a"}}, 1));
}

} // namespace
} // namespace corvane::commands
