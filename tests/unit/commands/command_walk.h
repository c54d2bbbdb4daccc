#pragma once

// One walk over the whole command tree, for the tests that hold a table to it.

#include "args/command.h"

#include <functional>
#include <string>

namespace corvane::commands {

/// The words that name a command beneath the root: "agent claude headers"; "" for the root.
inline std::string words_of(const args::CommandPath& path) {
  std::string words;
  for (size_t index = 1; index < path.size(); ++index) {
    if (!words.empty()) words += ' ';
    words += path[index]->name;
  }
  return words;
}

/// Calls `visit` with the path of every command, the root included, parents before children.
inline void for_each_command(const args::Command& root,
                             const std::function<void(const args::CommandPath&)>& visit) {
  args::CommandPath path;
  const std::function<void(const args::Command&)> walk = [&](const args::Command& command) {
    path.push_back(&command);
    visit(path);
    for (const args::Command& subcommand : command.subcommands) walk(subcommand);
    path.pop_back();
  };
  walk(root);
}

} // namespace corvane::commands
