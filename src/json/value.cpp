#include "json/value.h"

#include <algorithm>
#include <utility>

namespace corvane::json {

namespace {

template <class Members> auto position_of(Members& members, std::string_view key) {
  return std::ranges::lower_bound(members, key, std::less<>(), &Member::key);
}

} // namespace

Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Object::Object(std::initializer_list<Member> members) : Object(std::vector<Member>(members)) {}

Object::Object(std::vector<Member> members) {
  if (std::ranges::adjacent_find(members, std::greater_equal<>(), &Member::key) == members.end()) {
    members_ = std::move(members);
    return;
  }
  // Sorting addresses moves each member only once, and their order settles equal keys.
  std::vector<Member*> order;
  order.reserve(members.size());
  for (Member& member : members) order.push_back(&member);
  std::ranges::sort(order, [](const Member* left, const Member* right) {
    const int comparison = left->key.compare(right->key);
    return comparison != 0 ? comparison < 0 : left > right;
  });
  members_.reserve(members.size());
  for (Member* member : order) {
    if (empty() || members_.back().key != member->key) members_.push_back(std::move(*member));
  }
}

const Value* Object::find(std::string_view key) const {
  const auto member = position_of(members_, key);
  return member != members_.end() && member->key == key ? &member->value : nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Object::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) return *existing = std::move(value);
  return members_.insert(position_of(members_, key), {std::string(key), std::move(value)})->value;
}

std::optional<Value> Object::remove(std::string_view key) {
  if (!contains(key)) return std::nullopt;
  const auto member = position_of(members_, key);
  std::optional<Value> value = std::move(member->value);
  members_.erase(member);
  return value;
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Value::Value(uint64_t number)
    : variant_(std::in_range<int64_t>(number) ? Variant(static_cast<int64_t>(number)) : number) {}

std::optional<bool> Value::if_bool() const {
  if (const auto* boolean = std::get_if<bool>(&variant_)) return *boolean;
  return std::nullopt;
}

std::optional<int64_t> Value::if_int64() const {
  if (const auto* number = std::get_if<int64_t>(&variant_)) return *number;
  return std::nullopt;
}

std::optional<uint64_t> Value::if_uint64() const {
  if (const auto* number = std::get_if<uint64_t>(&variant_)) return *number;
  if (const auto number = if_int64(); number >= 0) return static_cast<uint64_t>(*number);
  return std::nullopt;
}

std::optional<double> Value::if_number() const {
  if (const auto* number = std::get_if<double>(&variant_)) return *number;
  if (const auto number = if_int64()) return static_cast<double>(*number);
  if (const auto number = if_uint64()) return static_cast<double>(*number);
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Object* object = if_object();
  return object != nullptr ? object->find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value& Value::operator[](std::string_view key) const {
  static const Value null;
  const Value* member = find(key);
  return member != nullptr ? *member : null;
}

bool Value::operator==(const Value& other) const { return variant_ == other.variant_; }

std::string_view Value::text() const {
  return if_string() != nullptr ? *if_string() : std::string_view();
}

std::span<const Value> Value::elements() const {
  return if_array() != nullptr ? *if_array() : std::span<const Value>();
}

bool Value::lists(std::string_view text) const {
  return std::ranges::count(elements(), Value(text)) > 0;
}

} // namespace corvane::json
