#define TOML_IMPLEMENTATION
#include "toml/syntax.h"

#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::toml {

namespace {

// Unmended (see syntax.h), the test reaches its unreachable branch for "é", which is no constant.
static_assert(!::toml::impl::is_non_ascii_horizontal_whitespace(U'\u00E9') &&
              ::toml::impl::is_non_ascii_horizontal_whitespace(U'\u3000'));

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

constexpr bool is_toml_white_space_or_line_end(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Follows strings and comments as TOML defines them, one code point at a time.
class Walk {
public:
  explicit Walk(std::string_view text) : text_(text) {}

  /// Whether the code point is the first content after a line-ending backslash in a multi-line
  /// basic string.
  bool resumes_string(char32_t c) const {
    return inside_ == Inside::basic_string && after_ == After::line_end &&
           !is_toml_white_space_or_line_end(c);
  }

  /// Moves past the code point at `at`, and returns how many bytes it and what goes with it take.
  size_t pass(char32_t c, size_t at, size_t size) {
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
  enum class After { content, backslash, space_after_backslash, line_end };

  size_t open(char32_t c, size_t at, size_t size) {
    if (c == '#') {
      inside_ = Inside::comment;
      multi_line_ = false;
    }
    if (c != '"' && c != '\'') return size;
    inside_ = c == '"' ? Inside::basic_string : Inside::literal_string;
    after_ = After::content;
    multi_line_ = text_.substr(at).starts_with(std::string(3, static_cast<char>(c)));
    return multi_line_ ? 3 : size;
  }

  size_t pass_basic(char32_t c, size_t at, size_t size) {
    const bool is_space = c == ' ' || c == '\t';
    const bool is_line_end = c == '\r' || c == '\n';
    switch (after_) {
    case After::backslash:
      after_ = !multi_line_  ? After::content
               : is_space    ? After::space_after_backslash
               : is_line_end ? After::line_end
                             : After::content;
      return size;
    case After::space_after_backslash:
      if (is_space) return size;
      if (is_line_end) {
        after_ = After::line_end;
        return size;
      }
      break;
    case After::line_end:
      if (is_space || is_line_end) return size;
      break;
    case After::content: break;
    }
    after_ = After::content;
    if (c == '\\') {
      after_ = After::backslash;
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
  After after_ = After::content;
};

/// A code point that the copy handed to toml++ spells as an escape of `size` bytes.
struct Escape {
  size_t line;
  size_t column;
  size_t size;
};

/// What toml++ is given in place of a text, and how to find the text's own positions again.
struct Spelling {
  std::string copy;            ///< empty when toml++ may be given the text itself
  std::vector<Escape> escapes; ///< in the order of the text

  /// The column of the text at `column` of the copy; both count code points.
  size_t column_in_text(size_t line, size_t column) const {
    size_t shift = 0;
    for (const Escape& escape : escapes) {
      if (escape.line != line) continue;
      const size_t start = escape.column + shift;
      if (column < start) break;
      if (column < start + escape.size) return escape.column;
      shift += escape.size - 1;
    }
    return column - shift;
  }
};

std::string escaped(char32_t c) {
  return c <= 0xFFFF ? fmt::format("\\u{:04X}", static_cast<uint32_t>(c))
                     : fmt::format("\\U{:08X}", static_cast<uint32_t>(c));
}

/// After a line-ending backslash, TOML skips spaces, tabs and line ends, and the first other code
/// point is content. toml++ also skips whatever its test for white space beyond ASCII accepts
/// (U+00A0, U+1680, U+180E, U+2000 to U+200B, U+202F, U+205F, U+2060, U+3000, U+FEFF), and keeps
/// U+0085, U+2028 and U+2029. So the copy that it reads spells any code point beyond ASCII there as
/// its escape, which means the same in TOML and which toml++ takes as content without a test,
/// whatever its tables say. Only a text that has such a code point is copied.
Spelling spell_for_toml_plus_plus(std::string_view text) {
  Walk walk(text);
  Spelling spelling;
  size_t copied = 0;
  size_t line = 1;
  size_t column = 1;
  for (size_t at = 0; at < text.size();) {
    const base::Character character = base::first_character(text.substr(at));
    const char32_t c = character.code_point;
    const size_t size = character.size;
    if (character.valid && c >= 0x80 && walk.resumes_string(c)) {
      const std::string escape = escaped(c);
      spelling.copy.append(text.substr(copied, at - copied)).append(escape);
      spelling.escapes.push_back({line, column, escape.size()});
      copied = at + size;
    }
    const size_t passed = walk.pass(c, at, size);
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      column += passed == size ? 1 : passed;
    }
    at += passed;
  }
  if (!spelling.escapes.empty()) spelling.copy.append(text.substr(copied));
  return spelling;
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
  const Spelling spelling = spell_for_toml_plus_plus(text);
  try {
    return ::toml::parse(spelling.escapes.empty() ? text : std::string_view(spelling.copy));
  } catch (const ::toml::parse_error& error) {
    const auto& position = error.source().begin;
    throw base::Error("TOML parse error at line {}, column {}", position.line,
                      spelling.column_in_text(position.line, position.column));
  }
}

} // namespace corvane::toml
