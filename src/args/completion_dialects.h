#pragma once

// Every script is the same small walk, in its shell's language, over one table of candidates. A
// level is a command path such as "corvane auth", and the table has these keys:
//
//     LEVEL/words       subcommands, and the choices of positional arguments
//     LEVEL/options     a scope: the options of that level alone
//     LEVEL/inherited   a scope: the options that also hold beneath it
//     SCOPE OPTION      the choices of an option; there even when empty, if it takes a value
//     KEY/files         there when file names fit at KEY too
//
// A row of an entry is a candidate, and for the shells that show one, a description.

#include "args/completion.h"

namespace corvane::args {

struct Dialect {
  /// With @NAME@ for the program and @TABLE@ for the entries.
  std::string_view script;
  /// A format for the quoted key and the quoted rows.
  std::string_view entry;
  std::string_view between_rows;
  /// Empty when descriptions are not shown.
  std::string_view before_description;
  /// How a backslash and an apostrophe are written inside single quotes.
  std::string_view backslash;
  std::string_view apostrophe;
};

Dialect dialect_of(Shell shell);

} // namespace corvane::args
