#include "args/command.h"
#include "commands/root.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

void check_listed_once(const args::Command& command, const std::string& words) {
  std::map<std::string_view, int> listed;
  for (const args::Command& subcommand : command.subcommands) {
    if (++listed[subcommand.name] == 2) {
      ADD_FAILURE() << "`" << words << " " << subcommand.name
                    << "` is listed twice in the subcommands of `" << words
                    << "`: list it once in its parent's `args::commands(...)` (a top-level "
                       "command in `add_commands` in commands/root.cpp)";
    }
    check_listed_once(subcommand, words + " " + std::string(subcommand.name));
  }
}

TEST(CommandTree, EachCommandIsListedOnceUnderItsParent) {
  const args::Command root = root_command();
  check_listed_once(root, std::string(root.name));
}

size_t count(const std::string& text, const std::regex& pattern) {
  return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {});
}

TEST(CommandTree, EachDeclaredCommandIsListedInItsParent) {
  const std::filesystem::path folder = std::filesystem::path(CORVANE_SOURCE_DIR) / "src/commands";
  std::map<std::string, std::string> texts;
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    texts[entry.path().lexically_relative(folder).string()] = text.str();
    all += text.str() + "\n";
  }
  // Every function of a command's own: its definition, `args::Command NAME_command() {`.
  const std::regex definition(R"(args::Command ([a-z_]+_command)\(\) \{)");
  size_t functions = 0;
  for (const auto& [file, text] : texts) {
    for (std::sregex_iterator each(text.begin(), text.end(), definition), end; each != end;
         ++each, ++functions) {
      const std::string function = (*each)[1];
      // Its definition and declarations are written after the return type; a listing is not.
      const size_t mentions = count(all, std::regex("\\b" + function + R"(\(\))"));
      const size_t declarations = count(all, std::regex(R"(args::Command\s+)" + function));
      EXPECT_GT(mentions, declarations)
          << function << "() in src/commands/" << file
          << " is declared but never listed: add it to its parent's `args::commands(...)` (a "
             "top-level command to `add_commands` in commands/root.cpp), or remove it";
    }
  }
  EXPECT_GT(functions, 10U);
}

} // namespace
} // namespace corvane::commands
