#pragma once

// Reading and writing of typed values. `Codec<T>` knows one type; json/record.h adds records,
// enumerations and choices to the plain types here.

#include "base/date_time.h"
#include "base/uuid.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <limits>
#include <map>

namespace corvane::json {

/// Has `static void read(Reader&, T&)` and `static void write(Writer&, const T&)`.
template <class T> struct Codec;

template <class T>
concept Writable = requires(Writer& writer, const T& value) { Codec<T>::write(writer, value); };

/// Refers to anything that can be written, so that functions which print need not be templates.
class Ref {
public:
  template <Writable T>
  Ref(const T& value)
      : value_(&value), write_([](Writer& writer, const void* erased) {
          Codec<T>::write(writer, *static_cast<const T*>(erased));
        }) {}

  void write_to(Writer& writer) const { write_(writer, value_); }

private:
  const void* value_;
  void (*write_)(Writer&, const void*);
};

/// Reads a text that holds one `T` and nothing else. Throws `ReadError`.
template <class T = Value> T parse(std::string_view text) {
  Reader reader(text);
  T value{};
  Codec<T>::read(reader, value);
  reader.finish();
  return value;
}

template <class T = Value> std::optional<T> try_parse(std::string_view text) {
  try {
    return parse<T>(text);
  } catch (const ReadError&) {
    return std::nullopt;
  }
}

std::string to_text(Ref value, Style style = {});

#define JSON_DECLARE_CODEC(Type)                                                                   \
  template <> struct Codec<Type> {                                                                 \
    static void read(Reader& reader, Type& value);                                                 \
    static void write(Writer& writer, const Type& value);                                          \
  }

JSON_DECLARE_CODEC(bool);
JSON_DECLARE_CODEC(double);
JSON_DECLARE_CODEC(std::string);
JSON_DECLARE_CODEC(Value);
JSON_DECLARE_CODEC(Object);
JSON_DECLARE_CODEC(base::Uuid);
JSON_DECLARE_CODEC(base::Date);
JSON_DECLARE_CODEC(base::DateTime);

#undef JSON_DECLARE_CODEC

/// Reads an integer that fits the given width and signedness.
Value read_integer(Reader& reader, bool is_signed, size_t bits);

template <std::integral T> struct Codec<T> {
  using Widest = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;

  static void read(Reader& reader, T& value) {
    const Value number = read_integer(reader, std::is_signed_v<T>, 8 * sizeof(T));
    value = number.if_int64() ? static_cast<T>(*number.if_int64())
                              : static_cast<T>(*number.if_uint64());
  }
  static void write(Writer& writer, const T& value) { writer.write_value(Widest{value}); }
};

/// Null stands for no value.
template <class T> struct Codec<std::optional<T>> {
  static void read(Reader& reader, std::optional<T>& value) {
    reader.skip_null() ? value.reset() : Codec<T>::read(reader, value.emplace());
  }
  static void write(Writer& writer, const std::optional<T>& value) {
    value ? Codec<T>::write(writer, *value) : writer.write_value(nullptr);
  }
};

template <class T> struct Codec<std::vector<T>> {
  static void read(Reader& reader, std::vector<T>& list) {
    list.clear();
    reader.begin_array("a sequence");
    while (reader.next_element()) Codec<T>::read(reader, list.emplace_back());
  }
  static void write(Writer& writer, const std::vector<T>& list) {
    writer.begin_array();
    for (const T& element : list) Codec<T>::write(writer, element);
    writer.end_array();
  }
};

/// An object with free keys. Of two equal keys the later one stays.
template <class T> using Map = std::map<std::string, T>;

template <class T> struct Codec<Map<T>> {
  static void read(Reader& reader, Map<T>& map) {
    map.clear();
    reader.begin_object("a map");
    while (const auto key = reader.next_key()) Codec<T>::read(reader, map[std::string(*key)] = T{});
  }
  static void write(Writer& writer, const Map<T>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
      writer.write_key(key);
      Codec<T>::write(writer, value);
    }
    writer.end_object();
  }
};

// Conversions between typed and free values. They go through text, so keep them to small values.

inline Value to_value(Ref value) { return parse(to_text(value)); }

/// Throws an `Error` without a position.
template <class T> T from_value(const Value& value) {
  try {
    return parse<T>(to_text(value));
  } catch (const ReadError& error) {
    throw base::Error(error.reason());
  }
}

} // namespace corvane::json
