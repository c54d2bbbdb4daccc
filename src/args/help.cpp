#include "args/help.h"

#include "base/text.h"
#include "base/unicode.h"
#include "terminal/style.h"

#include <fmt/core.h>

#include <algorithm>

namespace corvane::args {

namespace {

constexpr size_t narrowest_description = 28;
constexpr size_t description_indent_when_narrow = 8;

struct Row {
  std::string term;
  std::string description;
};

struct Section {
  std::string_view heading;
  std::vector<Row> rows = {};
};

/// Breaks one line at spaces. It starts in column `margin`, and its continuations keep its own
/// indentation. A command in backquotes stays together when it fits on a line.
std::string wrap_line(std::string_view line, size_t margin, size_t width) {
  if (width == 0 || margin + base::display_width(line) <= width) return std::string(line);
  const size_t indentation = std::min(line.find_first_not_of(' '), line.size());
  const size_t hanging = margin + indentation + (indentation > 0 ? 2 : 0);

  std::string wrapped(indentation, ' ');
  size_t column = margin + indentation;
  for (size_t start = indentation, end = 0; start < line.size(); start = end + 1) {
    end = std::min(line.find(' ', start), line.size());
    if (const size_t closing = line.find('`', start + 1);
        line[start] == '`' && closing != line.npos) {
      const size_t span_end = std::min(line.find(' ', closing), line.size());
      if (hanging + span_end - start <= width) end = span_end;
    }
    const std::string_view word = line.substr(start, end - start);
    const size_t word_width = base::display_width(word);
    if (start > indentation) {
      const bool fits = column + 1 + word_width <= width;
      wrapped += fits ? " " : "\n" + std::string(hanging, ' ');
      column = fits ? column + 1 : hanging;
    }
    wrapped += word;
    column += word_width;
  }
  return wrapped;
}

std::string wrap(std::string_view text, size_t margin, size_t width) {
  std::vector<std::string> lines;
  for (const auto line : base::split(text, '\n')) lines.push_back(wrap_line(line, margin, width));
  return base::join(lines, "\n" + std::string(margin, ' '));
}

/// The text after the options. Its indented lines are examples, which people copy into a shell:
/// broken in two, one would run as two commands, so they keep their length.
std::string wrap_ending(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  for (const auto line : base::split(text, '\n')) {
    lines.push_back(line.starts_with(' ') ? std::string(line) : wrap_line(line, 0, width));
  }
  return base::join(lines, "\n");
}

std::string describe(const Argument& argument, bool long_form) {
  std::string text(argument.help);
  if (!argument.environment.empty()) text += fmt::format(" [env: {}]", argument.environment);
  if (!argument.default_value.empty())
    text += fmt::format(" [default: {}]", argument.default_value);
  if (argument.choices.empty()) return text;

  const bool explained = long_form && !argument.choices.front().help.empty();
  std::vector<std::string> choices;
  for (const auto& [name, help] : argument.choices) {
    choices.push_back(explained ? fmt::format("\n  {}: {}", name, help) : std::string(name));
  }
  return text + (explained ? base::join(choices, "")
                           : fmt::format(" [possible values: {}]", base::join(choices, ", ")));
}

std::string term_for(const Argument& option) {
  if (option.short_name.empty()) return "    " + spelling_of(option);
  return fmt::format("{}, {}", option.short_name, spelling_of(option));
}

void add_row(std::vector<Section>& sections, std::string_view heading, Row row) {
  auto section = std::ranges::find(sections, heading, &Section::heading);
  if (section == sections.end()) section = sections.insert(section, {heading});
  section->rows.push_back(std::move(row));
}

std::vector<Section> sections_of(const CommandPath& path, bool long_form) {
  const Command& command = *path.back();
  std::vector<Section> sections;
  for (const Command& subcommand : command.subcommands) {
    add_row(sections, subcommand.heading.empty() ? "Commands" : subcommand.heading,
            {std::string(subcommand.name), std::string(subcommand.about)});
  }
  if (!sections.empty()) {
    sections.back().rows.push_back({std::string(help_command), std::string(help_command_about)});
  }
  for (const Argument& argument : command.arguments) {
    if (!argument.is_positional()) continue;
    add_row(sections, "Arguments", {spelling_of(argument), describe(argument, long_form)});
  }
  for (const Argument* option : options_of(path)) {
    add_row(sections, option->heading.empty() ? "Options" : option->heading,
            {term_for(*option), describe(*option, long_form)});
  }
  return sections;
}

std::string render_section(const Section& section, const HelpStyle& style) {
  size_t column = 0;
  for (const Row& row : section.rows) column = std::max(column, row.term.size() + 4);
  const bool narrow = style.width != 0 && column + narrowest_description > style.width;
  if (narrow) column = description_indent_when_narrow;

  std::string text = terminal::paint(wrap(fmt::format("{}:", section.heading), 0, style.width),
                                     terminal::bold, style.color);
  for (const auto& [term, description] : section.rows) {
    text += "\n  " + terminal::paint(term, terminal::accent, style.color);
    text += narrow ? "\n" + std::string(column, ' ') : std::string(column - term.size() - 2, ' ');
    text += wrap(style.rewrite(description), column, style.width);
  }
  return text;
}

void append_required_arguments(std::string& usage, const Command& command) {
  for (const Argument& argument : command.arguments) {
    if (!argument.is_positional() && argument.required) usage += " " + spelling_of(argument);
  }
  for (const Argument& argument : command.arguments) {
    if (argument.is_positional()) usage += " " + spelling_of(argument);
  }
}

} // namespace

std::string render_help(const CommandPath& path, const HelpStyle& style) {
  const Command& command = *path.back();
  constexpr std::string_view usage_label = "Usage:";
  std::vector<std::string> blocks{
      wrap(style.rewrite(command.about), 0, style.width),
      terminal::paint(usage_label, terminal::bold, style.color) + " " +
          wrap(usage_of(path), usage_label.size() + 1, style.width),
  };
  for (const Section& section : sections_of(path, style.long_form)) {
    blocks.push_back(render_section(section, style));
  }
  const bool use_long_ending = style.long_form && !command.long_after_help.empty();
  const std::string_view ending = use_long_ending ? command.long_after_help : command.after_help;
  if (!ending.empty()) blocks.push_back(wrap_ending(style.rewrite(ending), style.width));
  return base::join(blocks, "\n\n");
}

std::string usage_of(const CommandPath& path) {
  std::string usage;
  for (const Command* command : path) {
    usage.append(usage.empty() ? "" : " ").append(command->name);
    if (command == path.back()) usage += " [OPTIONS]";
    append_required_arguments(usage, *command);
  }
  if (!path.back()->subcommands.empty()) usage += path.back()->run ? " [COMMAND]" : " <COMMAND>";
  return usage;
}

std::string name_of(const CommandPath& path) {
  std::vector<std::string_view> names;
  for (const Command* command : path) names.push_back(command->name);
  return base::join(names, " ");
}

std::string spelling_of(const Argument& argument) {
  if (!argument.takes_value()) return std::string(argument.name);
  if (!argument.is_positional()) return fmt::format("{} <{}>", argument.name, argument.value_name);
  if (argument.after_double_dash) return fmt::format("[-- <{}>...]", argument.name);
  const std::string_view more = argument.repeatable || argument.trailing ? "..." : "";
  return argument.required ? fmt::format("<{}>{}", argument.name, more)
                           : fmt::format("[{}]{}", argument.name, more);
}

} // namespace corvane::args
