#include "args/completion.h"

#include "args/completion_dialects.h"
#include "base/text.h"

#include <fmt/core.h>

#include <map>

namespace corvane::args {

namespace {

/// See completion_dialects.h for the keys.
using Table = std::map<std::string, std::vector<Choice>>;

void add_values(Table& table, const std::string& key, const Argument& argument) {
  table[key].insert(table[key].end(), argument.choices.begin(), argument.choices.end());
  if (argument.path || argument.trailing) table.try_emplace(key + "/files");
}

void add_option(Table& table, const std::string& level, const Argument& option) {
  const std::string scope = level + (option.inherited ? "/inherited" : "/options");
  for (const std::string_view name : {option.name, option.short_name}) {
    if (name.empty()) continue;
    table[scope].push_back({name, option.help});
    if (option.takes_value()) add_values(table, fmt::format("{} {}", scope, name), option);
  }
}

void add_level(Table& table, const std::string& level, const Command& command) {
  const std::string words_key = level + "/words";
  std::vector<Choice>& words = table[words_key];
  for (const Command& subcommand : command.subcommands) {
    words.push_back({subcommand.name, subcommand.about});
    add_level(table, fmt::format("{} {}", level, subcommand.name), subcommand);
  }
  if (!words.empty()) words.push_back({help_command, help_command_about});
  for (const Argument& argument : command.arguments) {
    argument.is_positional() ? add_values(table, words_key, argument)
                             : add_option(table, level, argument);
  }
}

std::string quote(std::string_view text, const Dialect& dialect) {
  const std::string escaped = base::replace_all(text, "\\", dialect.backslash);
  return "'" + base::replace_all(escaped, "'", dialect.apostrophe) + "'";
}

std::string render_row(const Choice& row, const Dialect& dialect) {
  if (dialect.before_description.empty() || row.help.empty()) return quote(row.name, dialect);
  const std::string_view first_line = row.help.substr(0, row.help.find('\n'));
  return quote(fmt::format("{}{}{}", row.name, dialect.before_description, first_line), dialect);
}

} // namespace

std::string completion_script(const Command& root, Shell shell) {
  Table table;
  add_level(table, std::string(root.name), root);

  const Dialect dialect = dialect_of(shell);
  std::vector<std::string> entries;
  for (const auto& [key, choices] : table) {
    std::vector<std::string> rows;
    for (const Choice& choice : choices) rows.push_back(render_row(choice, dialect));
    entries.push_back(fmt::format(fmt::runtime(dialect.entry), quote(key, dialect),
                                  base::join(rows, dialect.between_rows)));
  }
  return base::replace_all(base::replace_all(dialect.script, "@NAME@", root.name), "@TABLE@",
                           base::join(entries, "\n"));
}

} // namespace corvane::args
