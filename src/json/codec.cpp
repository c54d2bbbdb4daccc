#include "json/codec.h"

namespace corvane::json {

namespace {

/// Reads a string that `T::parse` understands.
template <class T>
T read_parsed(Reader& reader, std::string_view expected, std::string_view reason_prefix = "") {
  const std::string_view text = reader.read_string(expected);
  try {
    return T::parse(text);
  } catch (const base::Error& error) {
    reader.fail(fmt::format("{}{}", reason_prefix, error.chain()));
  }
}

bool fits(const Value& number, bool is_signed, size_t bits) {
  if (!is_signed) return number.if_uint64() && *number.if_uint64() >> (bits - 1) <= 1;
  if (!number.if_int64()) return false;
  const int64_t sign_bits = *number.if_int64() >> (bits - 1);
  return sign_bits == 0 || sign_bits == -1;
}

} // namespace

std::string to_text(Ref value, Style style) {
  Writer writer(style);
  value.write_to(writer);
  return writer.take_text();
}

Value read_integer(Reader& reader, bool is_signed, size_t bits) {
  const auto type_name = [&] { return fmt::format("{}{}", is_signed ? 'i' : 'u', bits); };
  if (reader.peek() != Reader::Kind::number) reader.fail_type(type_name());
  const Reader::Mark start = reader.mark();
  Value number = reader.read_number("");
  if (fits(number, is_signed, bits)) return number;
  // A free value keeps "-0" as a floating point number, for its sign; as an integer it is 0.
  if (number == Value(0.0)) {
    reader.rewind(start);
    if (reader.read_raw_value() == "-0") return int64_t{0};
  }
  const auto* fault = std::holds_alternative<double>(number.variant()) ? "type" : "value";
  reader.fail(fmt::format("invalid {}: {}, expected {}", fault, describe(number), type_name()));
}

void Codec<bool>::read(Reader& reader, bool& value) { value = reader.read_bool(); }
void Codec<bool>::write(Writer& writer, const bool& value) { writer.write_value(value); }

void Codec<double>::read(Reader& reader, double& value) {
  value = *reader.read_number("f64").if_number();
}
void Codec<double>::write(Writer& writer, const double& value) { writer.write_value(value); }

void Codec<std::string>::read(Reader& reader, std::string& value) {
  value = reader.read_string("a string");
}
void Codec<std::string>::write(Writer& writer, const std::string& value) {
  writer.write_string(value);
}

void Codec<Value>::read(Reader& reader, Value& value) { value = reader.read_value(); }
void Codec<Value>::write(Writer& writer, const Value& value) { writer.write_value(value); }

void Codec<Object>::read(Reader& reader, Object& value) {
  if (reader.peek() != Reader::Kind::object) reader.fail_type("a map");
  value = std::move(*reader.read_value().if_object());
}
void Codec<Object>::write(Writer& writer, const Object& value) { writer.write_value(value); }

void Codec<base::Uuid>::read(Reader& reader, base::Uuid& value) {
  value = read_parsed<base::Uuid>(reader, "a formatted UUID string", "UUID parsing failed: ");
}
void Codec<base::Uuid>::write(Writer& writer, const base::Uuid& value) {
  writer.write_string(value.to_string());
}

void Codec<base::Date>::read(Reader& reader, base::Date& value) {
  value = read_parsed<base::Date>(reader, "a formatted date string");
}
void Codec<base::Date>::write(Writer& writer, const base::Date& value) {
  writer.write_string(value.to_string());
}

void Codec<base::DateTime>::read(Reader& reader, base::DateTime& value) {
  value = read_parsed<base::DateTime>(reader, "an RFC 3339 formatted date and time string");
}
void Codec<base::DateTime>::write(Writer& writer, const base::DateTime& value) {
  writer.write_string(value.to_string());
}

} // namespace corvane::json
