#define TOML_IMPLEMENTATION
#include "toml/syntax.h"

#include "base/error.h"
#include "base/text.h"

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
  try {
    return ::toml::parse(text);
  } catch (const ::toml::parse_error& error) {
    const auto& position = error.source().begin;
    throw base::Error("TOML parse error at line {}, column {}", position.line, position.column);
  }
}

} // namespace corvane::toml
