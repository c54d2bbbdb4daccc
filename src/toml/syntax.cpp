#define TOML_IMPLEMENTATION
#include "toml/syntax.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <array>

namespace corvane::toml {

namespace {

constexpr size_t maximum_key_segments = 80;

/// toml++ recurses once for each segment of a dotted key, so a long one would overflow the stack.
void refuse_long_keys(std::string_view text) {
  size_t dots = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') i = end_of_string(text, i);
    if (c == '#') i = std::min(text.find('\n', i), text.size());
    if (base::contains("#\n,=", c)) dots = 0;
    if (c == '.' && ++dots == maximum_key_segments) throw base::Error("TOML is nested too deeply");
  }
}

struct CodePoint {
  char32_t value;
  size_t size;
};

/// An invalid sequence reads as its first byte alone, which toml++ then refuses.
CodePoint decode(std::string_view text, size_t start) {
  const auto lead = static_cast<unsigned char>(text[start]);
  const size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (size == 1 || start + size > text.size()) return {lead, 1};
  char32_t value = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[start + i]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, size};
}

/// toml++'s test for white space beyond ASCII looks a code point up in 64 blocks of 0x3FA from
/// U+00A0, and for letters of three of them ("é", "ў", "ʔ") it ends in a branch that it declares
/// unreachable: undefined behaviour, where it means "no".
bool white_space_test_is_undefined(char32_t c) {
  constexpr char32_t first = 0xA0;
  constexpr char32_t last = 0xFEFF;
  constexpr char32_t block = 0x3FA;
  if (c < first || c > last || c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
  const auto index = (c - first) / block;
  return index == 0 || index == 11 || index == 63;
}

/// What toml++ skips as white space where a multi-line string goes on after a backslash: TOML's
/// own, and the spaces and line breaks beyond ASCII that its test knows.
bool is_skipped_as_white_space(char32_t c) {
  constexpr std::array<std::pair<char32_t, char32_t>, 9> beyond_ascii{{{0x85, 0x85},
                                                                       {0xA0, 0xA0},
                                                                       {0x1680, 0x1680},
                                                                       {0x180E, 0x180E},
                                                                       {0x2000, 0x200B},
                                                                       {0x2028, 0x2029},
                                                                       {0x202F, 0x202F},
                                                                       {0x205F, 0x2060},
                                                                       {0x3000, 0x3000}}};
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xFEFF) return true;
  return std::ranges::any_of(beyond_ascii,
                             [c](auto range) { return range.first <= c && c <= range.second; });
}

/// Where toml++ is in a text, as far as its tests for white space go.
class WhiteSpaceTests {
public:
  explicit WhiteSpaceTests(std::string_view text) : text_(text) {}

  /// Whether toml++ asks of the code point at `at` whether it is white space.
  bool asks_of(char32_t c) const {
    return inside_ == Inside::nothing || escaped_ || (resuming_ && !is_skipped_as_white_space(c));
  }

  /// Moves past the code point at `at`, and returns how many bytes it and what goes with it take.
  size_t pass(char32_t c, size_t at, size_t size) {
    if (resuming_ && !is_skipped_as_white_space(c)) resuming_ = false;
    const bool ends_at_line_end = inside_ == Inside::comment || !multi_line_;
    if (c == '\n' && ends_at_line_end) inside_ = Inside::nothing;
    switch (inside_) {
    case Inside::nothing: return open(c, at, size);
    case Inside::comment: return size;
    case Inside::basic_string: return pass_basic(c, at, size);
    case Inside::literal_string: return closes('\'', c, at, size);
    }
    return size;
  }

private:
  enum class Inside { nothing, comment, basic_string, literal_string };

  size_t open(char32_t c, size_t at, size_t size) {
    if (c == '#') {
      inside_ = Inside::comment;
      multi_line_ = false;
    }
    if (c != '"' && c != '\'') return size;
    inside_ = c == '"' ? Inside::basic_string : Inside::literal_string;
    multi_line_ = text_.substr(at).starts_with(std::string(3, static_cast<char>(c)));
    return multi_line_ ? 3 : size;
  }

  size_t pass_basic(char32_t c, size_t at, size_t size) {
    if (escaped_) {
      escaped_ = false;
      resuming_ = multi_line_ && is_skipped_as_white_space(c);
      return size;
    }
    if (c == '\\') {
      escaped_ = true;
      return size;
    }
    return closes('"', c, at, size);
  }

  /// Ends the string at its closing quote, or quotes, and returns their size.
  size_t closes(char quote, char32_t c, size_t at, size_t size) {
    if (c != static_cast<unsigned char>(quote)) return size;
    if (!multi_line_) {
      inside_ = Inside::nothing;
      return size;
    }
    if (!text_.substr(at).starts_with(std::string(3, quote))) return size;
    inside_ = Inside::nothing;
    return std::min(text_.find_first_not_of(quote, at), text_.size()) - at;
  }

  std::string_view text_;
  Inside inside_ = Inside::nothing;
  bool multi_line_ = false;
  bool escaped_ = false;
  bool resuming_ = false;
};

/// Refuses such a letter wherever toml++ asks whether it is white space: outside strings and
/// comments, right after a backslash in a basic string, and where a multi-line basic string goes on
/// after a backslash at the end of a line. In the first two places it is a syntax error in any
/// case; in the third it is valid TOML, which can say the same with an escape such as "\u00E9".
void refuse_letters_that_toml_cannot_test(std::string_view text) {
  WhiteSpaceTests tests(text);
  size_t line = 1;
  size_t column = 1;
  for (size_t at = 0; at < text.size();) {
    const auto [c, size] = decode(text, at);
    if (tests.asks_of(c) && white_space_test_is_undefined(c)) {
      throw base::Error("TOML parse error at line {}, column {}", line, column);
    }
    const size_t passed = tests.pass(c, at, size);
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      column += passed == size ? 1 : passed;
    }
    at += passed;
  }
}

} // namespace

size_t end_of_string(std::string_view text, size_t start) {
  const char quote = text[start];
  const std::string triple(3, quote);
  const size_t delimiter_size = text.substr(start).starts_with(triple) ? 3 : 1;
  for (size_t i = start + delimiter_size; i < text.size(); ++i) {
    if (quote == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote && delimiter_size == 1) {
      return i;
    } else if (text.substr(i).starts_with(triple)) {
      return std::min(text.find_first_not_of(quote, i), text.size()) - 1;
    }
  }
  return text.size();
}

::toml::table parse_table(std::string_view text) {
  refuse_long_keys(text);
  refuse_letters_that_toml_cannot_test(text);
  try {
    return ::toml::parse(text);
  } catch (const ::toml::parse_error& error) {
    const auto& position = error.source().begin;
    throw base::Error("TOML parse error at line {}, column {}", position.line, position.column);
  }
}

} // namespace corvane::toml
