#pragma once

#include "args/command.h"

#include <string>

namespace corvane::args {

/// A parsed command line. Every value has passed its argument's checks, and the arguments of all
/// the commands on the path can be asked for. A value may come from the environment or a default.
class Matches {
public:
  const CommandPath& path() const { return path_; }
  const Command& command() const { return *path_.back(); }

  bool has(const Argument& argument) const { return find(argument) != nullptr; }
  size_t count_given(std::initializer_list<Argument> arguments) const;
  std::optional<std::string> value(const Argument& argument) const;
  std::vector<std::string> values(const Argument& argument) const;

  // For an argument that is required, has a default, or for which `has` is true.
  const std::string& text(const Argument& argument) const;
  int64_t integer(const Argument& argument) const;
  template <class Enumeration> Enumeration choice(const Argument& argument) const {
    return static_cast<Enumeration>(choice_index(argument, text(argument)));
  }

  template <class Enumeration>
  std::optional<Enumeration> optional_choice(const Argument& argument) const {
    return has(argument) ? std::optional(choice<Enumeration>(argument)) : std::nullopt;
  }

  template <class Enumeration> std::vector<Enumeration> choices(const Argument& argument) const {
    std::vector<Enumeration> chosen;
    for (const std::string& name : values(argument)) {
      chosen.push_back(static_cast<Enumeration>(choice_index(argument, name)));
    }
    return chosen;
  }

private:
  friend class Parser;

  struct Entry {
    const Argument* argument;
    size_t level; ///< the length of the path when it was given
    std::vector<std::string> values = {};
  };

  const Entry* find(const Argument& argument) const;
  static size_t choice_index(const Argument& argument, std::string_view name);

  CommandPath path_;
  std::vector<Entry> entries_;
};

} // namespace corvane::args
