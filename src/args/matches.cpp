#include "args/matches.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>

namespace corvane::args {

size_t Matches::count_given(std::initializer_list<Argument> arguments) const {
  return static_cast<size_t>(
      std::ranges::count_if(arguments, [&](const Argument& argument) { return has(argument); }));
}

std::optional<std::string> Matches::value(const Argument& argument) const {
  return has(argument) ? std::optional(text(argument)) : std::nullopt;
}

std::vector<std::string> Matches::values(const Argument& argument) const {
  const Entry* entry = find(argument);
  return entry != nullptr ? entry->values : std::vector<std::string>();
}

const std::string& Matches::text(const Argument& argument) const {
  const Entry* entry = find(argument);
  if (entry == nullptr || entry->values.empty())
    throw base::Error("{} has no value", argument.name);
  return entry->values.back();
}

int64_t Matches::integer(const Argument& argument) const {
  return base::parse_integer<int64_t>(text(argument)).value();
}

const Matches::Entry* Matches::find(const Argument& argument) const {
  const auto found = std::ranges::find_if(entries_, [&](const Entry& entry) {
    return entry.argument->name == argument.name &&
           entry.argument->takes_value() == argument.takes_value();
  });
  return found != entries_.end() ? &*found : nullptr;
}

size_t Matches::choice_index(const Argument& argument, std::string_view name) {
  const auto found = std::ranges::find(argument.choices, name, &Choice::name);
  return static_cast<size_t>(found - argument.choices.begin());
}

} // namespace corvane::args
