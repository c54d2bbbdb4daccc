#include "args/command.h"

#include <algorithm>

namespace corvane::args {

const Command* find_subcommand(const Command& command, std::string_view name) {
  const auto found = std::ranges::find(command.subcommands, name, &Command::name);
  return found != command.subcommands.end() ? &*found : nullptr;
}

std::vector<const Argument*> options_of(const CommandPath& path) {
  std::vector<const Argument*> options;
  for (auto command = path.rbegin(); command != path.rend(); ++command) {
    for (const Argument& argument : (*command)->arguments) {
      const bool in_scope = command == path.rbegin() || argument.inherited;
      const bool shadowed = std::ranges::count(options, argument.name, &Argument::name) > 0;
      if (!argument.is_positional() && in_scope && !shadowed) options.push_back(&argument);
    }
  }
  return options;
}

bool is_in_beta(const CommandPath& path) {
  for (auto command = path.rbegin(); command != path.rend(); ++command) {
    if ((*command)->beta) return *(*command)->beta;
  }
  return false;
}

} // namespace corvane::args
