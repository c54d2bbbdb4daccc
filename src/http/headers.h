#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

struct Header {
  std::string name;
  std::string value;
};

/// Header fields in order. A name may occur more than once, and its case does not count.
class Headers {
public:
  Headers() = default;
  Headers(std::initializer_list<Header> fields) : fields_(fields) {}

  /// The first value under that name.
  std::optional<std::string_view> find(std::string_view name) const;

  void add(std::string_view name, std::string_view value);
  /// Replaces every field of that name.
  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  /// The first Content-Type, unless it holds a byte that is not ASCII text (tab, or space to
  /// tilde): such a value names no type.
  std::optional<std::string_view> content_type() const;

  /// That Content-Type in lower case and without parameters; empty when there is none.
  std::string media_type() const;

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

private:
  std::vector<Header> fields_;
};

bool is_header_name(std::string_view text);

/// False when the text holds a line break or any other control character but the tab.
bool is_header_value(std::string_view text);

/// Stricter: also false for any byte beyond ASCII.
bool is_ascii_header_value(std::string_view text);

} // namespace corvane::http
