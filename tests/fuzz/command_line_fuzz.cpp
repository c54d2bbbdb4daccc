// Any words, one a line, either parse or are refused as a usage error. No command is run.

#include "args/help.h"
#include "args/parser.h"
#include "base/text.h"
#include "commands/root.h"
#include "fuzz.h"

void corvane::fuzz(std::string_view input) {
  static const args::Command root = commands::root_command();
  const auto lines = base::split(input, '\n');
  args::CommandPath path;
  try {
    path = args::parse(root, std::vector<std::string>(lines.begin(), lines.end())).matches.path();
  } catch (const args::UsageError& error) {
    path = error.path;
  }
  require(path.front() == &root);
  args::render_help(path, {.long_form = true, .width = input.size() % 128});
}
