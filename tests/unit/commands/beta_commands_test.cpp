#include "command_walk.h"
#include "commands/root.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

/// The commands that need `--beta`, and the exceptions beneath them; a command not named here is as
/// the nearest one above it. The two helpers run from lines already written into the agents'
/// settings, which carry no `--beta`.
const std::map<std::string, bool> beta_table = {
    {"agent", true},
    {"agent claude headers", false},
    {"agent proxy credential", false},
    {"api", true},
    {"collector", true},
};

/// What the table says of the command that `words` name.
bool in_beta_by_table(std::string words) {
  while (true) {
    if (const auto entry = beta_table.find(words); entry != beta_table.end()) return entry->second;
    const size_t space = words.rfind(' ');
    if (space == std::string::npos) return false;
    words.resize(space);
  }
}

TEST(BetaCommands, EachCommandNeedsBetaExactlyAsTheTableSays) {
  const args::Command root = root_command();
  std::set<std::string> seen;
  for_each_command(root, [&](const args::CommandPath& path) {
    const std::string words = words_of(path);
    seen.insert(words);
    const bool expected = in_beta_by_table(words);
    EXPECT_EQ(args::is_in_beta(path), expected)
        << "`corvane " << words << "` " << (expected ? "must need" : "must not need")
        << " --beta: the commands in beta are a promise, since scripts and the collector's "
           "installer rely on the gate. Say `.beta = "
        << (expected ? "true" : "false")
        << "` in its declaration (or on the nearest command above it), or, if the promise itself "
           "changes, change `beta_table` in tests/unit/commands/beta_commands_test.cpp";
  });
  for (const auto& [words, beta] : beta_table) {
    EXPECT_TRUE(seen.contains(words))
        << "`corvane " << words
        << "` is in `beta_table` but not in the command tree: take it out "
           "of the table, or put the command back";
  }
}

} // namespace
} // namespace corvane::commands
