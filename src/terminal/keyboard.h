#pragma once

namespace corvane::terminal {

/// Holds the terminal of standard input in raw mode, with the cursor hidden. It is restored on
/// destruction, and also when a signal ends the process meanwhile. Only one may exist at a time.
class RawMode {
public:
  RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();
};

struct Key {
  enum class Kind { character, up, down, enter, escape, interrupt, other };

  Kind kind;
  char character = '\0';
};

/// Waits for the next key in raw mode, and consumes nothing beyond it.
Key read_key();

} // namespace corvane::terminal
