#pragma once

#include "json/value.h"

#include <string>
#include <string_view>

namespace corvane::json {

struct Style {
  /// One entry a line, two spaces a level.
  bool indented = false;
  /// Records that fix no order of their own in key order, as maps and free values always are;
  /// otherwise in declared order.
  bool sorted = false;
  /// Characters that could drive a terminal as \uXXXX. The value stays the same.
  bool terminal_safe = false;
};

/// Builds JSON text. The caller keeps the structure well-formed; commas and layout are taken care
/// of.
class Writer {
public:
  explicit Writer(Style style = {}) : style_(style) {}

  const Style& style() const { return style_; }

  /// Invalid UTF-8, as a path may hold, becomes U+FFFD.
  void write_string(std::string_view text);
  /// A number that is not finite becomes null.
  void write_value(const Value& value);
  void write_value(const Object& object);

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void write_key(std::string_view key);
  void end_object() { close('}'); }

  std::string take_text() { return std::move(text_); }

private:
  void begin_entry();
  void break_line();
  void open(char bracket);
  void close(char bracket);
  void append_escape(char32_t code_point);

  Style style_;
  std::string text_;
  size_t depth_ = 0;
  bool at_first_entry_ = true;
  bool after_key_ = false;
};

/// How many leading bytes are printable ASCII that a JSON string holds unescaped.
size_t count_plain_ascii(std::string_view text);

} // namespace corvane::json
