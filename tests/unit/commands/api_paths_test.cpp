#include "args/command.h"
#include "base/text.h"
#include "commands/api/endpoint.h"
#include "commands/root.h"

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

size_t placeholders_in(std::string_view path) {
  size_t count = 0;
  for (size_t at = path.find("{}"); at != std::string_view::npos; at = path.find("{}", at + 2))
    ++count;
  return count;
}

/// Holds each operation beneath `command` to the arguments that fill its path, from the root down;
/// returns how many operations it saw.
size_t check_operations(const args::Command& command, std::string words,
                        std::vector<std::string_view> filling) {
  words += words.empty() ? std::string(command.name) : " " + std::string(command.name);
  for (const args::Argument& argument : command.arguments) {
    if (fills_path(argument)) filling.push_back(argument.name);
  }
  size_t seen = 0;
  for (const args::Command& subcommand : command.subcommands)
    seen += check_operations(subcommand, words, filling);
  if (!command.run) return seen;

  const auto* operation = std::any_cast<ApiOperation>(&command.annotation);
  if (operation == nullptr) {
    ADD_FAILURE() << "`" << words << "` runs no operation: declare it with `expose`";
    return seen;
  }
  EXPECT_EQ(placeholders_in(*operation->path), filling.size())
      << "`" << words << "`: the path " << *operation->path << " has "
      << placeholders_in(*operation->path) << " `{}`, filled in order by ["
      << base::join(filling, ", ")
      << "]; give each `{}` one positional argument from the group down, or --provider-name";
  return seen + 1;
}

TEST(ApiOperations, EachPathHasOnePlaceholderForEachArgumentThatFillsIt) {
  const args::Command root = root_command();
  const args::Command* api = args::find_subcommand(root, "api");
  ASSERT_NE(api, nullptr);
  std::vector<std::string_view> filling;
  for (const args::Argument& argument : root.arguments) {
    if (fills_path(argument)) filling.push_back(argument.name);
  }
  EXPECT_GT(check_operations(*api, std::string(root.name), filling), 0U);
}

} // namespace
} // namespace corvane::commands
