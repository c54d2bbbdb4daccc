#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::json {

class Value;
struct Member;

using Array = std::vector<Value>;

/// Members in ascending byte order of their keys, each key once.
class Object {
public:
  // Defined where `Member` is complete.
  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  /// Of two members with the same key the later one stays. The braced form copies its values, so
  /// move a large one in with `set`.
  Object(std::initializer_list<Member> members);
  explicit Object(std::vector<Member> members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  /// Adds or replaces a member, and returns its value.
  Value& set(std::string_view key, Value value);

  /// Takes a member out; none when there was no such key.
  std::optional<Value> remove(std::string_view key);

  bool empty() const;
  size_t size() const;
  const Member* begin() const;
  const Member* end() const;

  bool operator==(const Object& other) const;

private:
  std::vector<Member> members_;
};

/// Any JSON value. Integers are exact over 64 bits, signed or not, and 3 differs from 3.0.
///
///     json::Object{{"active", true}, {"name", name}, {"tags", json::Array{"a", "b"}}}
class Value {
public:
  /// An integer is held as `uint64_t` only when it is beyond the range of `int64_t`.
  using Variant =
      std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object>;

  Value() = default;
  Value(std::nullptr_t) {}
  template <std::same_as<bool> Boolean> Value(Boolean boolean) : variant_(boolean) {}
  template <std::signed_integral Integer> Value(Integer number) : variant_(int64_t{number}) {}
  Value(unsigned number) : Value(int64_t{number}) {}
  Value(uint64_t number);
  Value(double number) : variant_(number) {}
  Value(std::string text) : variant_(std::move(text)) {}
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}
  Value(Array array) : variant_(std::move(array)) {}
  Value(Object object) : variant_(std::move(object)) {}
  Value(const std::vector<std::string>& texts) : Value(Array(texts.begin(), texts.end())) {}

  /// Null when there is no value.
  template <class T>
  Value(const std::optional<T>& optional) : Value(optional ? Value(*optional) : Value()) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(variant_); }

  // Each of these gives nothing when the value is of another kind, or does not fit.
  std::optional<bool> if_bool() const;
  std::optional<int64_t> if_int64() const;
  std::optional<uint64_t> if_uint64() const;
  std::optional<double> if_number() const; ///< integers too
  const std::string* if_string() const { return std::get_if<std::string>(&variant_); }
  std::string* if_string() { return std::get_if<std::string>(&variant_); }
  const Array* if_array() const { return std::get_if<Array>(&variant_); }
  Array* if_array() { return std::get_if<Array>(&variant_); }
  const Object* if_object() const { return std::get_if<Object>(&variant_); }
  Object* if_object() { return std::get_if<Object>(&variant_); }

  // For reading leniently: each is empty when the value is of another kind.
  std::string_view text() const;
  std::span<const Value> elements() const;

  /// True for an array that holds this text.
  bool lists(std::string_view text) const;

  /// The member, when this is an object that has it.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  /// The member, or null; so `value["a"]["b"].if_string()` is safe on any value.
  const Value& operator[](std::string_view key) const;

  const Variant& variant() const { return variant_; }

  bool operator==(const Value& other) const;

private:
  Variant variant_;
};

struct Member {
  std::string key;
  Value value;

  bool operator==(const Member&) const = default;
};

inline bool Object::empty() const { return members_.empty(); }
inline size_t Object::size() const { return members_.size(); }
inline const Member* Object::begin() const { return members_.data(); }
inline const Member* Object::end() const { return members_.data() + members_.size(); }

} // namespace corvane::json
