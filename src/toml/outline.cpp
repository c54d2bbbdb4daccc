#include "toml/outline.h"

#include "base/text.h"
#include "toml/syntax.h"

namespace corvane::toml {

namespace {

std::string unquote(std::string_view quoted) {
  if (!base::contains(quoted, '\\')) return std::string(quoted.substr(1, quoted.size() - 2));
  return parse_table("name = " + std::string(quoted))["name"].value_or(std::string());
}

/// It checks nothing, because the text has been parsed already.
class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<Section> read_sections() {
    std::vector<Section> sections(1);
    while (position_ < text_.size()) {
      const size_t begin = position_;
      skip(" \t\r");
      if (next() == '[') {
        skip("[");
        sections.push_back({.path = read_key(), .header = finish_lines(begin)});
      } else if (next() == '#' || next() == '\n') {
        finish_lines(begin);
      } else {
        Path key = read_key();
        const Range value = read_value();
        sections.back().entries.push_back({std::move(key), finish_lines(begin), value});
      }
    }
    return sections;
  }

private:
  char next() const { return text_.at(position_); }
  void skip(std::string_view bytes) { position_ = text_.find_first_not_of(bytes, position_); }
  void skip_to(std::string_view bytes) { position_ = text_.find_first_of(bytes, position_); }
  bool at_string() const { return next() == '"' || next() == '\''; }

  Range finish_lines(size_t begin) {
    skip_to("\n");
    return {begin, ++position_};
  }

  std::string read_name() {
    const size_t begin = position_;
    if (at_string()) {
      position_ = end_of_string(text_, begin) + 1;
      return unquote(text_.substr(begin, position_ - begin));
    }
    skip_to(" \t.=]");
    return std::string(text_.substr(begin, position_ - begin));
  }

  Path read_key() {
    Path key;
    do {
      skip(". \t");
      key.push_back(read_name());
      skip(" \t");
    } while (next() == '.');
    return key;
  }

  Range read_value() {
    skip("= \t");
    Range value{position_, position_};
    for (int depth = 0; depth > 0 || (next() != '#' && next() != '\n'); ++position_) {
      if (at_string()) position_ = end_of_string(text_, position_);
      if (next() == '#') skip_to("\n");
      if (next() == '[' || next() == '{') ++depth;
      if (next() == ']' || next() == '}') --depth;
      if (!base::contains(" \t\r\n", next())) value.end = position_ + 1;
    }
    return value;
  }

  std::string_view text_;
  size_t position_ = 0;
};

} // namespace

std::vector<Section> outline_of(std::string_view text) { return Scanner(text).read_sections(); }

} // namespace corvane::toml
