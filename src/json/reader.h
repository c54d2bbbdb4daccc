#pragma once

#include "base/error.h"
#include "json/value.h"

#include <string>
#include <string_view>

namespace corvane::json {

/// Its message is the reason, then " at line L column C".
class ReadError : public base::Error {
public:
  ReadError(std::string_view reason, size_t line, size_t column)
      : Error("{} at line {} column {}", reason, line, column), reason_(reason) {}

  const std::string& reason() const { return reason_; }

  /// The message without the string that it may quote, for texts that hold secrets.
  std::string without_values() const;

private:
  std::string reason_;
};

/// Pulls values out of JSON text one at a time, so that records are read without a tree in between.
/// It is strict: RFC 8259 in valid UTF-8, at most 127 levels deep. Every failure is a `ReadError`.
class Reader {
public:
  enum class Kind { null, boolean, number, string, array, object };

  /// A place to come back to.
  struct Mark {
    size_t position = 0;
    int depth = 0;
    bool at_first_entry = false;
  };

  explicit Reader(std::string_view text) : text_(text) {}

  /// The kind of the next value.
  Kind peek();

  // `expected` completes "invalid type: ..., expected " when the next value is of another kind.
  bool read_bool();
  Value read_number(std::string_view expected);
  /// The view lasts until the next string or key is read.
  std::string_view read_string(std::string_view expected);
  void begin_array(std::string_view expected);
  void begin_object(std::string_view expected);

  /// True when an element follows, which must then be read; false after the closing bracket.
  bool next_element();

  /// The next member's key, whose value must then be read; none after the closing brace.
  std::optional<std::string_view> next_key();

  /// Consumes the next value only when it is null.
  bool skip_null();
  void skip_value();
  Value read_value();
  /// Checks the next value, and returns its text as it stands.
  std::string_view read_raw_value();

  /// Fails unless only white space is left.
  void finish();

  Mark mark() const { return {position_, depth_, at_first_entry_}; }
  void rewind(Mark mark);

  /// Fails at the last byte that was read.
  [[noreturn]] void fail(std::string_view reason) const;
  /// Fails at the byte that comes next.
  [[noreturn]] void fail_ahead(std::string_view reason);
  /// Fails at the key that was just read.
  [[noreturn]] void fail_at_key(std::string_view reason);
  /// Fails because the next value is not of the `expected` type.
  [[noreturn]] void fail_type(std::string_view expected);

private:
  bool skip_white_space();
  bool skip_byte(char byte);
  void skip_digits();
  void expect_word(std::string_view word);
  void open_container();
  bool next_entry(char closing, std::string_view container);
  std::string_view scan_plain_text();
  void read_escape();
  char32_t read_code_unit();
  Array read_array();
  Object read_object();

  std::string_view text_;
  size_t position_ = 0;
  int depth_ = 0;
  bool at_first_entry_ = false;
  std::string unescaped_;

  // The entries of the containers that `read_value` has open. Gathering them here lets each
  // container be allocated once, at its exact size.
  Array elements_;
  std::vector<Member> members_;
};

/// How a failure names a value that it found: "integer `3`", "map".
std::string describe(const Value& value);

} // namespace corvane::json
