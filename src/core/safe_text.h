#pragma once

// Text that came from a server or a user, in a record that a person sees. `core::safe_text` is
// the one way to make it, so a member of this type cannot be filled without `terminal_safe`: a
// reader that forgets it does not compile.

#include "core/errors.h"
#include "json/codec.h"

namespace corvane::core {

class SafeText {
public:
  SafeText() = default;

  const std::string& text() const { return text_; }
  operator std::string_view() const { return text_; }
  friend bool operator==(const SafeText&, const SafeText&) = default;

private:
  friend SafeText safe_text(std::string_view text);
  explicit SafeText(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

/// `terminal_safe(text)`, cut as it cuts.
SafeText safe_text(std::string_view text);

} // namespace corvane::core

namespace corvane::json {

/// Written as text; read as text, which is then made terminal-safe.
template <> struct Codec<core::SafeText> {
  static void read(Reader& reader, core::SafeText& value) {
    std::string text;
    Codec<std::string>::read(reader, text);
    value = core::safe_text(text);
  }
  static void write(Writer& writer, const core::SafeText& value) {
    Codec<std::string>::write(writer, value.text());
  }
};

} // namespace corvane::json
