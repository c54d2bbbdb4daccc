#pragma once

// A command line is declared once, as a tree of these structs. Parsing, help and the completion
// scripts all come from that tree. Texts are views, so they must be literals.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::args {

class Matches;

struct Choice {
  std::string_view name;
  std::string_view help = {};
};

struct IntegerRange {
  int64_t minimum;
  int64_t maximum;
};

/// An option (`--name`, a flag unless it has a `value_name`) or a positional argument (`NAME`).
/// Declare it as a constant, list it in its command, and hand it to `Matches` for its value.
struct Argument {
  std::string_view name;
  std::string_view short_name = {}; ///< "-m"
  std::string_view value_name = {};
  std::string_view help = {};
  std::string_view heading = {}; ///< in place of "Options" in the help

  /// The only values allowed. List them in the order of the enumeration that they stand for.
  std::span<const Choice> choices = {};
  std::optional<IntegerRange> integer = {};
  /// The value is a file name: it need not be UTF-8, and shells complete it as a file.
  bool path = false;

  /// Read when the argument is not given. An empty variable is unset; a flag needs "true".
  std::string_view environment = {};
  std::string_view default_value = {};

  bool required = false;
  bool repeatable = false;
  bool comma_separated = false;
  /// Also accepted after any subcommand beneath the command that lists it.
  bool inherited = false;

  /// A positional that takes all the remaining words untouched, from its first word on.
  bool trailing = false;
  /// A trailing positional whose words must follow "--".
  bool after_double_dash = false;
  /// An option after whose value all the remaining words belong to the trailing positional.
  bool ends_options = false;

  /// A flag that ends parsing at once, whatever else is missing: --help, --version.
  bool immediate = false;

  /// Names of other arguments, separated by spaces.
  std::string_view conflicts_with = {};
  std::string_view needs = {};

  constexpr bool is_positional() const { return !name.starts_with('-'); }
  constexpr bool takes_value() const { return is_positional() || !value_name.empty(); }
};

struct Command {
  std::string_view name;
  std::string_view about = {};
  /// Ends the help. `help <command>` shows `long_after_help` in its place when there is one.
  std::string_view after_help = {};
  std::string_view long_after_help = {};
  /// In place of "Commands" in the parent's help.
  std::string_view heading = {};

  /// Still in beta. Unset, a command is as its parent is; see `is_in_beta`.
  std::optional<bool> beta = {};
  /// What the program that declares the tree attaches for its own use; parsing, help and the
  /// completion scripts ignore it. See `nearest_annotation`.
  std::any annotation = {};

  std::vector<Argument> arguments = {};
  std::vector<Command> subcommands = {};

  /// Returns the exit status. Without it, a subcommand is required.
  std::function<int(const Matches&)> run = {};
};

/// A list of subcommands. Unlike a braced list it does not copy them, which a large tree would pay
/// for at every start.
template <class... Commands> std::vector<Command> commands(Commands&&... each) {
  std::vector<Command> list;
  list.reserve(sizeof...(each));
  (list.push_back(std::forward<Commands>(each)), ...);
  return list;
}

/// The commands from the root to the one in question.
using CommandPath = std::vector<const Command*>;

/// Every command that has subcommands also takes `help [COMMAND]...`.
constexpr std::string_view help_command = "help";
constexpr std::string_view help_command_about = "Show the full help of a command, with examples";

const Command* find_subcommand(const Command& command, std::string_view name);

/// The last command's own options, then those that it inherits, nearest first.
std::vector<const Argument*> options_of(const CommandPath& path);

/// Whether the nearest command on the path that says so is in beta. None says: it is not.
bool is_in_beta(const CommandPath& path);

template <class Annotation> struct Annotated {
  const Command* command = nullptr;
  const Annotation* annotation = nullptr;
};

/// The nearest command on the path whose annotation is an `Annotation`, with that annotation; nulls
/// when there is none.
template <class Annotation> Annotated<Annotation> nearest_annotation(const CommandPath& path) {
  for (auto command = path.rbegin(); command != path.rend(); ++command) {
    if (const auto* annotation = std::any_cast<Annotation>(&(*command)->annotation))
      return {*command, annotation};
  }
  return {};
}

} // namespace corvane::args
