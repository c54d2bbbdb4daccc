#pragma once

#include "args/matches.h"
#include "base/error.h"

namespace corvane::args {

/// The words do not fit the declaration. The message is one line; the words in it are as typed.
class UsageError : public base::Error {
public:
  UsageError(std::string message, CommandPath where)
      : Error(std::move(message)), path(std::move(where)) {}

  CommandPath path;
  std::string tip;
  /// A command that needs a subcommand got no words at all; its help says more than the message.
  bool wants_help = false;
};

struct ParseResult {
  Matches matches;
  /// The words were `help <path>`, and `matches.path()` is that path.
  bool long_help = false;
};

/// `words` do not include the program's name. After `help` or an `immediate` flag the matches are
/// incomplete. Throws `UsageError`.
ParseResult parse(const Command& root, std::span<const std::string> words);

} // namespace corvane::args
