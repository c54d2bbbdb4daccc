#pragma once

#include "toml/outline.h"
#include "json/value.h"

namespace corvane::toml {

/// A TOML text that is edited by splicing. All that an edit does not name stays byte for byte:
/// comments, order, spacing, line ends, a byte order mark, a missing last line end. The text is
/// parsed again after every edit, so a mistake is an `Error` and never a damaged file.
class Document {
public:
  /// Throws `Error`.
  explicit Document(std::string_view text);

  std::string text() const;

  /// As `to_json` gives them.
  const json::Value& values() const { return values_; }

  /// Null when there is no such key. The value lasts until the next edit.
  const json::Value* find(const Path& path) const;

  /// True for a table that can take more keys: any but an inline one.
  bool is_standard_table(const Path& path) const;

  /// `value` is TOML text, and the names in `path` are bare keys. Each table above it must be a
  /// standard one, or missing.
  void set(const Path& path, std::string_view value);

  /// Takes out the lines that define `path`, however it is spelled; comments on lines of their own
  /// stay. It does not reach into an inline table.
  void remove(const Path& path);

private:
  const Entry* entry_holding(const Path& path) const;
  void insert(const Path& path, std::string_view value);
  Range with_blank_line_before(Range lines) const;
  void splice(Range range, std::string_view replacement);
  void load(std::string body);

  // The body has no byte order mark, and each of its lines has a line end.
  std::string_view byte_order_mark_;
  std::string_view line_end_ = "\n";
  bool lacks_last_line_end_ = false;
  std::string body_;

  json::Value values_;
  std::vector<Section> sections_;
};

} // namespace corvane::toml
