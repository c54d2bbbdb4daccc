#include "command_walk.h"
#include "commands/root.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

const std::filesystem::path source_dir = CORVANE_SOURCE_DIR;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The sources beneath `folder` of the source directory, by their path there.
std::map<std::string, std::string> sources_in(std::string_view folder) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir / folder)) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    texts[entry.path().lexically_relative(source_dir).string()] = read_file(entry.path());
  }
  return texts;
}

bool is_ours(std::string_view variable) { return variable.find("CORVANE_") != variable.npos; }

/// Every variable of ours that the program reads: an argument's `environment`, or a name given to
/// `base::environment_variable` (or `nonempty_environment_variable`), as a literal or as a constant
/// of the same file. A name that is only set for a child, or written into a file, is not read.
std::set<std::string> variables_read() {
  std::set<std::string> read;
  for_each_command(root_command(), [&](const args::CommandPath& path) {
    for (const args::Argument& argument : path.back()->arguments) {
      if (is_ours(argument.environment)) read.emplace(argument.environment);
    }
  });
  // A constant may be defined in one file and passed in another.
  const std::regex literal(R"(environment_variable\(\s*"([A-Z0-9_]+)\")");
  const std::regex passed(R"(environment_variable\(\s*(\w+)\s*\))");
  const std::regex constant(R"((\w+)\s*=\s*"([A-Z0-9_]+)\")");
  std::set<std::string> passed_names;
  std::set<std::pair<std::string, std::string>> constants;
  for (const auto& [file, text] : sources_in("src")) {
    if (text.find("CORVANE_") == std::string::npos &&
        text.find("environment_variable(") == std::string::npos)
      continue;
    for (std::sregex_iterator each(text.begin(), text.end(), literal), end; each != end; ++each) {
      if (is_ours((*each)[1].str())) read.insert((*each)[1]);
    }
    for (std::sregex_iterator each(text.begin(), text.end(), passed), end; each != end; ++each)
      passed_names.insert((*each)[1]);
    for (std::sregex_iterator each(text.begin(), text.end(), constant), end; each != end; ++each) {
      if (is_ours((*each)[2].str())) constants.emplace((*each)[1], (*each)[2]);
    }
  }
  for (const auto& [name, variable] : constants) {
    if (passed_names.contains(name)) read.insert(variable);
  }
  return read;
}

/// The variables of ours that the tables of docs/environment.md describe. Its prose may name
/// others, such as those that the program sets for a child.
std::set<std::string> variables_documented() {
  std::set<std::string> documented;
  std::istringstream lines(read_file(source_dir / "docs/environment.md"));
  const std::regex quoted("`([A-Z0-9_]+)`");
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with('|')) continue;
    const std::string first_cell = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator each(first_cell.begin(), first_cell.end(), quoted), end; each != end;
         ++each) {
      if (is_ours((*each)[1].str())) documented.insert((*each)[1]);
    }
  }
  return documented;
}

TEST(DocumentedEnvironment, EachVariableReadIsDocumentedAndEachDocumentedOneIsRead) {
  const std::set<std::string> read = variables_read();
  const std::set<std::string> documented = variables_documented();
  for (const std::string& variable : read) {
    EXPECT_TRUE(documented.contains(variable))
        << variable << " is read by the program but not described: add " << variable
        << " to a table of docs/environment.md, with what it means";
  }
  for (const std::string& variable : documented) {
    EXPECT_TRUE(read.contains(variable))
        << variable << " is in a table of docs/environment.md, but nothing reads it: take it out "
        << "of docs/environment.md (a variable that is only set for a child goes in its prose), "
        << "or read it through `base::environment_variable` or an argument's `environment`";
  }
  EXPECT_TRUE(read.contains("CORVANE_API_KEY") && read.contains("CORVANE_CLI_BETA"));
}

TEST(DocumentedArguments, EachArgumentHasHelpText) {
  for_each_command(root_command(), [&](const args::CommandPath& path) {
    for (const args::Argument& argument : path.back()->arguments) {
      EXPECT_FALSE(argument.help.empty())
          << argument.name << " of `corvane " << words_of(path)
          << "` has no help text: give its declaration a `.help`, which the help, the completion "
             "scripts and docs/commands.md show";
    }
  });
}

/// How often `word` stands in `text` as a whole word.
size_t count_word(std::string_view text, std::string_view word) {
  const auto is_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  size_t found = 0;
  for (size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1)) {
    const size_t after = at + word.size();
    if ((at == 0 || !is_word(text[at - 1])) && (after == text.size() || !is_word(text[after])))
      ++found;
  }
  return found;
}

/// The `.arguments = {...}` lists of `text`, one after another.
std::string listings_in(const std::string& text) {
  static const std::regex listing(R"(\.arguments\s*=\s*\{[^{}]*\})");
  std::string lists;
  for (std::sregex_iterator each(text.begin(), text.end(), listing), end; each != end; ++each)
    lists += each->str() + "\n";
  return lists;
}

// Whether an argument is read is told from the sources, not by running the commands: a body reads
// its arguments only on the paths that reach them, which only the platform's answers open, and
// `Matches` takes an argument by reference wherever it is asked. So each `constexpr
// args::Argument` of a command file is mentioned somewhere besides its definition and the
// `.arguments = {...}` lists that declare it, in its own file (or anywhere, from a header).
TEST(DocumentedArguments, EachDeclaredArgumentIsRead) {
  const std::map<std::string, std::string> texts = sources_in("src/commands");
  std::string all;
  for (const auto& [file, text] : texts) all += text + "\n";
  const std::regex definition(R"(constexpr args::Argument (\w+)\s*[{=])");
  const std::string all_listings = listings_in(all);
  size_t definitions = 0;
  for (const auto& [file, text] : texts) {
    const bool header = file.ends_with(".h");
    const std::string& scope = header ? all : text;
    const std::string listings = header ? all_listings : listings_in(text);
    for (std::sregex_iterator each(text.begin(), text.end(), definition), end; each != end;
         ++each, ++definitions) {
      const std::string name = (*each)[1];
      const size_t declared =
          count_word(scope, "constexpr args::Argument " + name) + count_word(listings, name);
      EXPECT_GT(count_word(scope, name), declared)
          << name << " in " << file
          << " is declared and listed, but its command never reads it: read it through "
             "`context.arguments` (`has`, `text`, `values`, ...) where the body needs it, or "
             "take it out of the declaration";
    }
  }
  EXPECT_GT(definitions, 10U);
}

} // namespace
} // namespace corvane::commands
