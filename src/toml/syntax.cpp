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

/// Refuses such a letter wherever toml++ asks whether it is white space: outside strings and
/// comments, right after a backslash in a basic string, and where a multi-line basic string goes on
/// after a backslash at the end of a line. In the first two places it is a syntax error in any
/// case; in the third it is valid TOML, which can say the same with an escape such as "\u00E9".
void refuse_letters_that_toml_cannot_test(std::string_view text) {
  enum class Inside { nothing, comment, basic_string, literal_string };
  Inside inside = Inside::nothing;
  bool multi_line = false;
  bool escaped = false;
  bool resuming = false;
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < text.size();) {
    const auto [c, size] = decode(text, i);
    const bool tested = inside == Inside::nothing || escaped || resuming;
    if (tested && white_space_test_is_undefined(c)) {
      throw base::Error("TOML parse error at line {}, column {}", line, column);
    }
    size_t consumed = size;
    const auto closes = [&](char quote) {
      if (c != static_cast<unsigned char>(quote)) return false;
      if (!multi_line) return true;
      if (!text.substr(i).starts_with(std::string(3, quote))) return false;
      consumed = std::min(text.find_first_not_of(quote, i), text.size()) - i;
      return true;
    };
    if (resuming && !is_skipped_as_white_space(c)) resuming = false;
    const bool ends_at_line_end = inside == Inside::comment || !multi_line;
    if (c == '\n' && ends_at_line_end && inside != Inside::nothing) inside = Inside::nothing;
    switch (inside) {
    case Inside::nothing:
      if (c == '#') inside = Inside::comment;
      if (c == '"' || c == '\'') {
        inside = c == '"' ? Inside::basic_string : Inside::literal_string;
        multi_line = text.substr(i).starts_with(std::string(3, static_cast<char>(c)));
        if (multi_line) consumed = 3;
      }
      break;
    case Inside::comment: break;
    case Inside::basic_string:
      if (escaped) {
        escaped = false;
        resuming = multi_line && is_skipped_as_white_space(c);
      } else if (c == '\\') {
        escaped = true;
      } else if (closes('"')) {
        inside = Inside::nothing;
      }
      break;
    case Inside::literal_string:
      if (closes('\'')) inside = Inside::nothing;
      break;
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      column += consumed == size ? 1 : consumed;
    }
    i += consumed;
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
