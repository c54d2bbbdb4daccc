#pragma once

// A record is a plain struct, and one reader and one writer serve them all:
//
//     enum class Visibility { hidden, shown };
//     JSON_ENUM(Visibility, "private", "public");
//
//     struct Project {
//       base::Uuid id;
//       json::Nullable<std::string> description;
//       std::string reference;
//       Visibility visibility;
//     };
//     JSON_RECORD(Project, id, description, (reference, "$ref"), visibility);
//
// A member's type says how it may be absent:
//
//     type               key missing   null        written without a value
//     T                  refused       refused
//     Nullable<T>        refused       no value    as null
//     std::optional<T>   no value      no value    left out
//     NullIfAbsent<T>    no value      no value    as null
//     ThreeState<T>      absent        null        as it was read
//
// Unknown keys are skipped and a repeated key is refused. A record is also read from an array of
// its members in order, off whose end only `ThreeState` members may be left; every optional one
// may, when the struct declares `array_may_end_early`.
//
// A record whose layout is fixed says so, and is then written in that order by every writer:
//
//     static constexpr auto json_order = json::MemberOrder::declared;  // or `sorted`
//
// One that says nothing follows the writer's `Style::sorted`.

#include "json/codec.h"

#include <algorithm>
#include <array>
#include <span>

namespace corvane::json {

template <class T> struct Nullable : std::optional<T> {
  using std::optional<T>::optional;
  Nullable(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

template <class T> struct NullIfAbsent : std::optional<T> {
  using std::optional<T>::optional;
  NullIfAbsent(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

/// Absent is the default; `ThreeState<T>(nullptr)` is null.
template <class T> struct ThreeState : std::optional<T> {
  using std::optional<T>::optional;
  ThreeState(std::nullptr_t) : is_null(true) {}

  bool is_null = false;
};

template <class T> struct Codec<Nullable<T>> : Codec<std::optional<T>> {};
template <class T> struct Codec<NullIfAbsent<T>> : Codec<std::optional<T>> {};

template <class T> struct Codec<ThreeState<T>> : Codec<std::optional<T>> {
  static void read(Reader& reader, ThreeState<T>& member) {
    Codec<std::optional<T>>::read(reader, member);
    member.is_null = !member.has_value();
  }
};

/// How a record's members are written: as the writer's style says, in the order of `JSON_RECORD`,
/// or in byte order of their keys.
enum class MemberOrder { style, declared, sorted };

/// A record that also keeps the members that it does not declare, and writes them after its own.
template <class Record> struct Extensible : Record {
  Object other_members;
};

/// A string literal as a template argument.
template <size_t Size> struct Literal {
  constexpr Literal(const char (&text)[Size]) { std::copy_n(text, Size, characters.begin()); }
  constexpr std::string_view view() const { return {characters.data(), Size - 1}; }

  std::array<char, Size> characters{};
};

/// A record's members under another name, the one that messages give. Answers that share one struct
/// keep their own names: `Named<"CreateWriteTokenOutput", TokenWithSecretRead>`.
template <Literal Name, class Record> struct Named : Record {
  friend auto json_fields(Named& record) {
    auto table = json_fields(static_cast<Record&>(record));
    table.record_name = Name.view();
    return table;
  }
};

/// A member that has only one possible text.
template <Literal Text> struct Tag {};

/// One of several records: the first that can be read. `Name` names the choice in messages.
template <Literal Name, class... Records> struct FirstMatch : std::variant<Records...> {
  using std::variant<Records...>::variant;
};

/// One of several records, told apart by the `Tag` member that each has under `Key`.
template <Literal Name, Literal Key, class... Records> struct Tagged : std::variant<Records...> {
  using std::variant<Records...>::variant;
};

// The templates below only build tables of keys, codecs and addresses. Walking them is ordinary
// code in record.cpp, which keeps a record cheap to compile.
namespace detail {

enum class Presence { required, optional, three_state };

struct FieldType {
  void (*read)(Reader&, void*);
  void (*write)(Writer&, const void*);
  bool (*is_left_out)(const void*);
  Presence presence;
  std::string_view tag = {};
};

struct Field {
  std::string_view key;
  const FieldType* type;
  void* address;
};

template <size_t Count> struct FieldTable {
  static_assert(Count <= 64, "the members that were read are tracked in one word");
  std::string_view record_name;
  std::array<Field, Count> fields;
};

template <class T> constexpr Presence presence_of = Presence::required;
template <class T> constexpr Presence presence_of<std::optional<T>> = Presence::optional;
template <class T> constexpr Presence presence_of<NullIfAbsent<T>> = Presence::optional;
template <class T> constexpr Presence presence_of<ThreeState<T>> = Presence::three_state;

template <class T> bool is_left_out(const T&) { return false; }
template <class T> bool is_left_out(const std::optional<T>& member) { return !member; }
template <class T> bool is_left_out(const ThreeState<T>& member) {
  return !member && !member.is_null;
}

template <class T> constexpr MemberOrder order_of = MemberOrder::style;
template <class T>
  requires requires { T::json_order; }
constexpr MemberOrder order_of<T> = T::json_order;

template <class T> constexpr std::string_view tag_of = {};
template <Literal Text> constexpr std::string_view tag_of<Tag<Text>> = Text.view();

template <class T>
constexpr FieldType field_type{
    [](Reader& reader, void* member) { Codec<T>::read(reader, *static_cast<T*>(member)); },
    [](Writer& writer, const void* member) {
      Codec<T>::write(writer, *static_cast<const T*>(member));
    },
    [](const void* member) { return is_left_out(*static_cast<const T*>(member)); },
    presence_of<T>,
    tag_of<T>,
};

template <class T> Field field(std::string_view key, T& member) {
  return {key, &field_type<T>, &member};
}

void read_record(Reader& reader, std::string_view name, std::span<const Field> fields,
                 Object* other_members = nullptr, Presence omissible = Presence::three_state);

/// Reads what follows the leading tag of an array.
void read_after_tag(Reader& reader, std::string_view name, std::span<Field> fields);
void write_record(Writer& writer, std::span<Field> fields, MemberOrder order,
                  const Object& other_members = {});

void require_string_or_map(Reader& reader);

/// Each of these returns the index of the name that it found.
size_t read_name(Reader& reader, std::span<const std::string_view> names);
size_t peek_tag(Reader& reader, std::string_view choice_name, std::string_view key,
                std::span<const std::string_view> names);

/// Calls `read_alternative` with 0, 1, ... until one of the first `count` succeeds.
void read_first_match(Reader& reader, std::string_view choice_name, size_t count, void* choice,
                      void (*read_alternative)(Reader&, size_t, void*));

template <class Record> std::string_view tag_under(std::string_view key) {
  Record record{};
  const auto fields = json_fields(record).fields;
  return std::ranges::find(fields, key, &Field::key)->type->tag;
}

template <class... Records> struct ChoiceCodec {
  using Choice = std::variant<Records...>;

  static void read_alternative(Reader& reader, size_t index, void* erased) {
    auto& choice = *static_cast<Choice*>(erased);
    size_t i = 0;
    ((i++ == index ? Codec<Records>::read(reader, choice.template emplace<Records>()) : void()),
     ...);
  }

  static void write(Writer& writer, const Choice& choice) {
    std::visit([&](const auto& record) { Ref(record).write_to(writer); }, choice);
  }
};

} // namespace detail

template <class T>
concept Record = requires(T& record) { json_fields(record); };

template <class T>
concept Enumeration = requires(T value) { json_names(value); };

/// The wire name of an enumeration's value.
template <Enumeration T> constexpr std::string_view name_of(T value) {
  return json_names(value)[static_cast<size_t>(value)];
}

template <Enumeration T> std::optional<T> from_name(std::string_view name) {
  constexpr auto names = json_names(T{});
  const auto found = std::ranges::find(names, name);
  return found == names.end() ? std::nullopt : std::optional(static_cast<T>(found - names.begin()));
}

template <Record T> struct Codec<T> {
  static void read(Reader& reader, T& record) {
    const auto table = json_fields(record);
    constexpr bool lenient = requires { T::array_may_end_early; };
    detail::read_record(reader, table.record_name, table.fields, nullptr,
                        lenient ? detail::Presence::optional : detail::Presence::three_state);
  }
  static void write(Writer& writer, const T& record) {
    auto table = json_fields(const_cast<T&>(record)); // only read through
    detail::write_record(writer, table.fields, detail::order_of<T>);
  }
};

template <Record T> struct Codec<Extensible<T>> {
  static void read(Reader& reader, Extensible<T>& record) {
    const auto table = json_fields(record);
    detail::read_record(reader, table.record_name, table.fields, &record.other_members);
  }
  static void write(Writer& writer, const Extensible<T>& record) {
    auto table = json_fields(const_cast<Extensible<T>&>(record));
    detail::write_record(writer, table.fields, detail::order_of<T>, record.other_members);
  }
};

/// Set for an enumeration whose value, when it is neither a string nor a map, is refused with
/// "expected value" instead of a description of what was found.
template <Enumeration T> constexpr bool expects_name_only = false;

template <Enumeration T> struct Codec<T> {
  static void read(Reader& reader, T& value) {
    if constexpr (expects_name_only<T>) detail::require_string_or_map(reader);
    value = static_cast<T>(detail::read_name(reader, json_names(T{})));
  }
  static void write(Writer& writer, const T& value) { writer.write_string(name_of(value)); }
};

template <Literal Text> struct Codec<Tag<Text>> {
  static void read(Reader& reader, Tag<Text>&) {
    detail::read_name(reader, std::array{Text.view()});
  }
  static void write(Writer& writer, const Tag<Text>&) { writer.write_string(Text.view()); }
};

template <Literal Name, class... Records>
struct Codec<FirstMatch<Name, Records...>> : detail::ChoiceCodec<Records...> {
  static void read(Reader& reader, std::variant<Records...>& choice) {
    detail::read_first_match(reader, Name.view(), sizeof...(Records), &choice,
                             &Codec::read_alternative);
  }
};

template <Literal Name, Literal Key, class... Records>
struct Codec<Tagged<Name, Key, Records...>> : detail::ChoiceCodec<Records...> {
  static void read(Reader& reader, std::variant<Records...>& choice) {
    static const std::array tags{detail::tag_under<Records>(Key.view())...};
    Codec::read_alternative(reader, detail::peek_tag(reader, Name.view(), Key.view(), tags),
                            &choice);
  }
};

/// A `Tagged` choice that is also read from an array: the tag, then the members in key order. Among
/// those the tag may be null, or be left off the end.
template <Literal Name, Literal Key, class... Records>
struct TaggedOrArray : Tagged<Name, Key, Records...> {};

template <Literal Name, Literal Key, class... Records>
struct Codec<TaggedOrArray<Name, Key, Records...>> : detail::ChoiceCodec<Records...> {
  static void read(Reader& reader, std::variant<Records...>& choice) {
    if (reader.peek() != Reader::Kind::array)
      return Codec<Tagged<Name, Key, Records...>>::read(reader, choice);
    reader.begin_array(Name.view());
    if (!reader.next_element()) reader.fail("missing field `" + std::string(Key.view()) + "`");
    const size_t index =
        detail::read_name(reader, std::array{detail::tag_under<Records>(Key.view())...});
    const auto read_rest = [&](auto& record) {
      auto table = json_fields(record);
      detail::read_after_tag(reader, table.record_name, table.fields);
    };
    size_t i = 0;
    ((i++ == index ? read_rest(choice.template emplace<Records>()) : void()), ...);
  }
};

} // namespace corvane::json

/// Gives the wire names of an enumeration's values, in their order. Use it in the enumeration's
/// namespace.
#define JSON_ENUM(Type, ...)                                                                       \
  [[maybe_unused]] constexpr auto json_names(Type) {                                               \
    return std::to_array<std::string_view>({__VA_ARGS__});                                         \
  }                                                                                                \
  static_assert(std::is_enum_v<Type>)

/// Lists a struct's members, each as `name` or as `(name, "key")`. Use it in the struct's
/// namespace. The structured binding is there to stop the build when a member was forgotten.
#define JSON_RECORD(Type, ...)                                                                     \
  [[maybe_unused]] inline auto json_fields(Type& json_record) {                                    \
    { [[maybe_unused]] auto& [JSON_FOR_EACH(JSON_BINDING, __VA_ARGS__)] = json_record; }           \
    return ::corvane::json::detail::FieldTable{                                                    \
        #Type, std::array{JSON_FOR_EACH(JSON_FIELD, __VA_ARGS__)}};                                \
  }                                                                                                \
  static_assert(std::is_aggregate_v<Type>)

#include "json/record_macros.h"
