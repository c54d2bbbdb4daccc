#include "args/parser.h"

#include "args/help.h"
#include "base/text.h"
#include "support.h"

namespace corvane::args {
namespace {

constexpr Argument mode{.name = "--mode", .value_name = "MODE", .inherited = true};
constexpr Argument project{.name = "PROJECT"};
constexpr Argument id{.name = "ID", .required = true};
constexpr Argument offset{.name = "--offset", .value_name = "N", .integer = IntegerRange{-5, 5}};
constexpr Argument all{.name = "--all", .conflicts_with = "--offset", .needs = "--mode"};
constexpr Argument module{.name = "-m", .value_name = "MODULE", .ends_options = true};
constexpr Argument rest{.name = "REST", .trailing = true};

/// The command that the words name and the values that they give, or why they are refused.
std::string outcome_of(std::string_view line) {
  const auto run = [](const Matches&) { return 0; };
  const Command root{
      .name = "tool",
      .arguments = {mode},
      .subcommands =
          {{.name = "alerts",
            .arguments = {project},
            .subcommands = {{.name = "get", .arguments = {id, offset, all}, .run = run}}},
           {.name = "run", .arguments = {module, rest}, .run = run}},
  };
  const auto words = base::split(line, ' ');
  try {
    const Matches matches =
        parse(root, std::vector<std::string>(words.begin(), words.end())).matches;
    std::string outcome = name_of(matches.path());
    for (const Argument& argument : {mode, project, id, offset, module, rest}) {
      if (!matches.has(argument)) continue;
      outcome += fmt::format(" {}={}", argument.name, base::join(matches.values(argument), "|"));
    }
    return outcome;
  } catch (const UsageError& error) {
    return error.chain();
  }
}

TEST(Parser, ReadsOrRefuses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"alerts get run", "tool alerts get ID=run"},
      {"--mode a alerts p get - --mode=b=c", "tool alerts get --mode=b=c PROJECT=p ID=-"},
      {"alerts get --offset=-1 -- --x", "tool alerts get ID=--x --offset=-1"},
      {"run --mode a x --mode -- [a,b] \xff", "tool run --mode=a REST=x|--mode|--|[a,b]|\xff"},
      {"run -m app --mode a", "tool run -m=app REST=--mode|a"},
      {"alerts p", "'tool alerts' requires a subcommand but one was not provided: get"},
      {"alerts get", "the following required arguments were not provided: <ID>"},
      {"alerts get a b", "unexpected argument 'b' found"},
      {"alerts --all get a", "unexpected argument '--all' found"},
      {"alerts get a --all", "the following required arguments were not provided: --mode <MODE>"},
      {"alerts get a --offset 1 --all", "the argument '--all' cannot be used with '--offset <N>'"},
      {"alerts get a --offset -1", "a value is required for '--offset <N>' but none was supplied"},
      {"alerts get a --offset 6",
       "invalid value '6' for '--offset <N>': expected a whole number from -5 to 5"},
      {"--mode a --mode b run", "the argument '--mode <MODE>' cannot be used multiple times"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(outcome_of(line), expected);
}

} // namespace
} // namespace corvane::args
