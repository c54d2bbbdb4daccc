#include "command_walk.h"
#include "commands/api/endpoint.h"
#include "commands/one_time_secret.h"
#include "commands/root.h"

#include <set>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

/// Every command that prints a secret which the platform shows only once. Its marking makes a
/// failure to print it (a closed pipe, say) a partial failure that tells the user to revoke it,
/// where an unmarked command would exit 0 with the secret lost.
const std::set<std::string> one_time_secret_table = {
    "api projects read-tokens create",
    "api projects read-tokens rotate",
    "api projects write-tokens create",
    "api projects write-tokens rotate",
    "api-key",
    "token read",
    "token write",
};

/// What the command's declaration calls its secret; empty when it is not marked.
std::string_view one_time_secret_of(const args::Command& command) {
  if (const auto* operation = std::any_cast<ApiOperation>(&command.annotation))
    return operation->one_time_secret;
  if (const auto* marked = std::any_cast<OneTimeSecretCommand>(&command.annotation))
    return marked->label;
  return {};
}

TEST(OneTimeSecretCommands, EachCommandThatPrintsANewSecretIsMarked) {
  const args::Command root = root_command();
  std::set<std::string> marked;
  for_each_command(root, [&](const args::CommandPath& path) {
    if (!one_time_secret_of(*path.back()).empty()) marked.insert(words_of(path));
  });
  for (const std::string& words : one_time_secret_table) {
    EXPECT_TRUE(marked.contains(words))
        << "`corvane " << words
        << "` prints a new secret, which the platform shows only once, but is not marked: give "
           "its `Endpoint` a `one_time_secret` (an `api` operation), or declare it with "
           "`one_time_secret_command` (commands/one_time_secret.h), so that a secret it cannot "
           "print is a partial failure and not lost with exit 0";
  }
  for (const std::string& words : marked) {
    EXPECT_TRUE(one_time_secret_table.contains(words))
        << "`corvane " << words << "` is marked as printing a one-time secret: add it to "
        << "`one_time_secret_table` in tests/unit/commands/one_time_secret_commands_test.cpp";
  }
}

} // namespace
} // namespace corvane::commands
