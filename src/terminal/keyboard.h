#pragma once

#include "base/fatal_signals.h"

#include <termios.h>

namespace corvane::terminal {

/// Holds the terminal of standard input in raw mode, with the cursor hidden. It is restored on
/// destruction, and also when a signal ends the process meanwhile.
class RawMode {
public:
  RawMode();
  ~RawMode() { restore(); }

private:
  void restore() const;

  termios saved_attributes_;
  base::FatalSignalGuard guard_;
};

struct Key {
  enum class Kind { character, up, down, enter, escape, interrupt, other };

  Kind kind;
  char character = '\0';
};

/// Waits for the next key in raw mode, and consumes nothing beyond it.
Key read_key();

} // namespace corvane::terminal
