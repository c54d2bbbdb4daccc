#pragma once

// Where the headers and entries of a TOML text lie. toml++ tells where a value is, but not which
// lines define a table, nor in which order.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::toml {

/// The names of a dotted key, without quotes or escapes.
using Path = std::vector<std::string>;

/// Byte offsets; `end` is past the last byte.
struct Range {
  size_t begin = 0;
  size_t end = 0;
};

struct Entry {
  Path key;    ///< relative to its section
  Range lines; ///< with indentation, a trailing comment and the line end
  Range value;
};

struct Section {
  Path path;    ///< empty for what precedes the first header
  Range header; ///< the whole line
  std::vector<Entry> entries = {};
};

/// The root's section, then one for each header. `text` must be valid TOML without a byte order
/// mark, whose last line has its line end.
std::vector<Section> outline_of(std::string_view text);

} // namespace corvane::toml
