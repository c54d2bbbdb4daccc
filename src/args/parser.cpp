#include "args/parser.h"

#include "args/help.h"
#include "args/suggestion.h"
#include "base/environment.h"
#include "base/text.h"
#include "base/unicode.h"

#include <algorithm>

namespace corvane::args {

namespace {

bool looks_like_option(std::string_view word) { return word.size() > 1 && word.starts_with('-'); }

template <class Items, class Name>
std::vector<std::string_view> names_of(const Items& items, Name name) {
  std::vector<std::string_view> names;
  for (const auto& item : items) names.push_back(std::invoke(name, item));
  return names;
}

std::string tip_for(std::string_view word, const std::vector<std::string_view>& candidates) {
  const auto closest = suggest(word, candidates);
  return closest ? fmt::format("did you mean '{}'?", *closest) : "";
}

} // namespace

class Parser {
public:
  Parser(const Command& root, std::span<const std::string> words) : words_(words) { enter(root); }

  ParseResult parse() && {
    while (!words_.empty()) {
      const std::string_view word = take_word();
      if (!options_ended_ && word == help_command && !command().subcommands.empty()) {
        while (!words_.empty()) enter(subcommand_named(take_word()));
        return {std::move(matches_), true};
      }
      read_word(word);
      if (stopped_) return {std::move(matches_)};
    }
    check_subcommand_is_present();
    check_relations();
    fill_in_missing_values();
    return {std::move(matches_)};
  }

private:
  const Command& command() const { return matches_.command(); }

  std::string_view take_word() {
    const std::string_view word = words_.front();
    words_ = words_.subspan(1);
    return word;
  }

  [[noreturn]] void fail(std::string message, std::string tip = "") const {
    UsageError error(std::move(message), matches_.path_);
    error.tip = std::move(tip);
    throw error;
  }

  void enter(const Command& next) {
    matches_.path_.push_back(&next);
    words_at_entry_ = words_.size();
  }

  const Command& subcommand_named(std::string_view word) const {
    if (const Command* subcommand = find_subcommand(command(), word)) return *subcommand;
    fail(fmt::format("unrecognized subcommand '{}'", word),
         tip_for(word, names_of(command().subcommands, &Command::name)));
  }

  void read_word(std::string_view word) {
    if (options_ended_) return read_positional(word);
    if (word == "--") {
      options_ended_ = true;
    } else if (looks_like_option(word)) {
      read_option(word);
    } else if (!command().subcommands.empty() &&
               (find_subcommand(command(), word) != nullptr || next_positional() == nullptr)) {
      enter(subcommand_named(word));
    } else {
      read_positional(word);
    }
  }

  const Argument* next_positional() const {
    for (const Argument& argument : command().arguments) {
      if (!argument.is_positional() || (argument.after_double_dash && !options_ended_)) continue;
      if (argument.repeatable || argument.trailing || !matches_.has(argument)) return &argument;
    }
    return nullptr;
  }

  void read_positional(std::string_view word) {
    const Argument* argument = next_positional();
    if (argument == nullptr) fail(fmt::format("unexpected argument '{}' found", word));
    record(*argument, word);
    if (argument->trailing) options_ended_ = true;
  }

  /// Takes `--name`, `--name=value`, `-n`, `-nvalue` and `-n=value`.
  void read_option(std::string_view word) {
    const std::string_view name =
        word.starts_with("--") ? word.substr(0, word.find('=')) : base::first_characters(word, 2);
    const Argument& option = option_named(name);
    std::optional<std::string_view> value;
    if (word.size() > name.size()) value = word.substr(name.size() + (word[name.size()] == '='));

    if (value && !option.takes_value()) {
      fail(fmt::format("unexpected value '{}' for '{}' found", *value, name));
    }
    if (!value && option.takes_value()) value = take_value_of(option);
    record(option, value);
    options_ended_ = option.ends_options;
    stopped_ = option.immediate;
  }

  const Argument& option_named(std::string_view name) const {
    const auto options = options_of(matches_.path_);
    for (const Argument* option : options) {
      if (option->name == name || option->short_name == name) return *option;
    }
    std::string tip = tip_for(name, names_of(options, &Argument::name));
    if (tip.empty() && next_positional() != nullptr) tip = "put '--' before a value like this";
    fail(fmt::format("unexpected argument '{}' found", name), tip);
  }

  std::string_view take_value_of(const Argument& option) {
    if (!words_.empty() && !looks_like_option(words_.front())) return take_word();
    fail(fmt::format("a value is required for '{}' but none was supplied", spelling_of(option)),
         words_.empty()
             ? ""
             : fmt::format("write a value that starts with '-' as '{}=VALUE'", option.name));
  }

  /// An inherited option may be given again after a subcommand, and then the later value counts.
  void record(const Argument& argument, std::optional<std::string_view> value) {
    const size_t level = matches_.path_.size();
    auto* entry = const_cast<Matches::Entry*>(matches_.find(argument));
    if (entry == nullptr) {
      entry = &matches_.entries_.emplace_back(Matches::Entry{&argument, level});
    } else if (!argument.repeatable && !argument.trailing) {
      if (std::exchange(entry->level, level) == level) {
        fail(fmt::format("the argument '{}' cannot be used multiple times", spelling_of(argument)));
      }
      entry->values.clear();
    }
    if (!value) return;
    for (const auto piece :
         argument.comma_separated ? base::split(*value, ',') : std::vector{*value}) {
      entry->values.push_back(checked(argument, piece));
    }
  }

  std::string checked(const Argument& argument, std::string_view value) const {
    if (!argument.path && !argument.trailing && !base::is_utf8(value)) {
      fail(fmt::format("invalid UTF-8 in the value for '{}'", spelling_of(argument)));
    }
    const auto refuse = [&](std::string_view reason, std::string tip = "") {
      fail(fmt::format("invalid value '{}' for '{}': {}", value, spelling_of(argument), reason),
           std::move(tip));
    };

    if (argument.path && !argument.trailing && value.empty()) refuse("a path cannot be empty");
    const auto choices = names_of(argument.choices, &Choice::name);
    if (!choices.empty() && std::ranges::count(choices, value) == 0) {
      refuse("possible values are " + base::join(choices, ", "), tip_for(value, choices));
    }
    if (const auto& range = argument.integer) {
      const auto number = base::parse_integer<int64_t>(value.substr(value.starts_with('+')));
      if (!number || *number < range->minimum || *number > range->maximum) {
        refuse(
            fmt::format("expected a whole number from {} to {}", range->minimum, range->maximum));
      }
      return std::to_string(*number);
    }
    return std::string(value);
  }

  void check_subcommand_is_present() const {
    if (command().run) return;
    UsageError error(fmt::format("'{}' requires a subcommand but one was not provided: {}",
                                 name_of(matches_.path_),
                                 base::join(names_of(command().subcommands, &Command::name), ", ")),
                     matches_.path_);
    error.wants_help = words_at_entry_ == 0;
    throw error;
  }

  std::vector<const Argument*> declared_arguments() const {
    std::vector<const Argument*> arguments;
    for (auto level = matches_.path_.rbegin(); level != matches_.path_.rend(); ++level) {
      for (const Argument& argument : (*level)->arguments) arguments.push_back(&argument);
    }
    return arguments;
  }

  /// Only what was typed counts here, not defaults or the environment.
  void check_relations() const {
    const auto lists = [](std::string_view names, const Argument& other) {
      return !names.empty() && std::ranges::count(base::split(names, ' '), other.name) > 0;
    };
    std::vector<std::string> missing;
    for (const Argument* argument : declared_arguments()) {
      const bool given = matches_.has(*argument);
      bool needed = argument->required;
      for (const Matches::Entry& entry : matches_.entries_) {
        needed = needed || lists(entry.argument->needs, *argument);
        if (given && lists(entry.argument->conflicts_with, *argument)) {
          fail(fmt::format("the argument '{}' cannot be used with '{}'",
                           spelling_of(*entry.argument), spelling_of(*argument)));
        }
      }
      if (needed && !given) missing.push_back(spelling_of(*argument));
    }
    if (missing.empty()) return;
    fail("the following required arguments were not provided: " + base::join(missing, ", "));
  }

  void fill_in_missing_values() {
    for (const Argument* argument : declared_arguments()) {
      if (matches_.has(*argument)) continue;
      const auto variable = argument->environment.empty()
                                ? std::nullopt
                                : base::nonempty_environment_variable(argument->environment);
      if (!argument->takes_value()) {
        if (variable == "true") record(*argument, std::nullopt);
      } else if (variable) {
        base::with_context(argument->environment, [&] { record(*argument, *variable); });
      } else if (!argument->default_value.empty()) {
        record(*argument, argument->default_value);
      }
    }
  }

  std::span<const std::string> words_;
  Matches matches_;
  size_t words_at_entry_ = 0;
  bool options_ended_ = false;
  bool stopped_ = false;
};

ParseResult parse(const Command& root, std::span<const std::string> words) {
  return Parser(root, words).parse();
}

} // namespace corvane::args
