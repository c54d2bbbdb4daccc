#include "json/record.h"

#include "base/text.h"

namespace corvane::json::detail {

namespace {

/// Answers mostly come in declared order, so the search starts where the last one ended.
std::optional<size_t> find_field(std::span<const Field> fields, std::string_view key,
                                 size_t start) {
  for (size_t tried = 0; tried < fields.size(); ++tried) {
    const size_t index = (start + tried) % fields.size();
    if (fields[index].key == key) return index;
  }
  return std::nullopt;
}

void read_members(Reader& reader, std::span<const Field> fields, Object* other_members) {
  uint64_t seen = 0;
  const auto bit = [](size_t index) { return uint64_t{1} << index; };
  size_t expected = 0;
  while (const auto key = reader.next_key()) {
    const auto index = find_field(fields, *key, expected);
    if (!index && other_members != nullptr) {
      const std::string name(*key);
      other_members->set(name, reader.read_value());
      continue;
    }
    if (!index) {
      reader.skip_value();
      continue;
    }
    if ((seen & bit(*index)) != 0) reader.fail_at_key(fmt::format("duplicate field `{}`", *key));
    seen |= bit(*index);
    fields[*index].type->read(reader, fields[*index].address);
    expected = *index + 1;
  }
  for (size_t index = 0; index < fields.size(); ++index) {
    if ((seen & bit(index)) == 0 && fields[index].type->presence == Presence::required) {
      reader.fail(fmt::format("missing field `{}`", fields[index].key));
    }
  }
}

void read_positions(Reader& reader, std::string_view name, std::span<const Field> fields,
                    Presence omissible) {
  bool ended = false;
  for (size_t index = 0; index < fields.size(); ++index) {
    const Presence presence = fields[index].type->presence;
    ended = ended || !reader.next_element();
    if (!ended) {
      fields[index].type->read(reader, fields[index].address);
    } else if (presence != Presence::three_state && presence != omissible) {
      reader.fail(fmt::format("invalid length {}, expected struct {} with {} element{}", index,
                              name, fields.size(), fields.size() == 1 ? "" : "s"));
    }
  }
  if (!ended && reader.next_element()) reader.fail_ahead("trailing characters");
}

size_t index_of_name(const Reader& reader, std::string_view name,
                     std::span<const std::string_view> names) {
  const auto found = std::ranges::find(names, name);
  if (found != names.end()) return static_cast<size_t>(found - names.begin());
  reader.fail(fmt::format("unknown variant `{}`, expected {}`{}`", name,
                          names.size() > 2 ? "one of " : "",
                          base::join(names, names.size() > 2 ? "`, `" : "` or `")));
}

} // namespace

void read_record(Reader& reader, std::string_view name, std::span<const Field> fields,
                 Object* other_members, Presence omissible) {
  switch (reader.peek()) {
  case Reader::Kind::object:
    reader.begin_object(name);
    return read_members(reader, fields, other_members);
  case Reader::Kind::array:
    reader.begin_array(name);
    return read_positions(reader, name, fields, omissible);
  default: reader.fail_type(fmt::format("struct {}", name));
  }
}

void read_after_tag(Reader& reader, std::string_view name, std::span<Field> fields) {
  static constexpr FieldType repeated_tag{
      .read =
          [](Reader& from, void* tag) {
            if (!from.skip_null())
              read_name(from, std::array{*static_cast<std::string_view*>(tag)});
          },
      .write = nullptr, // only ever read
      .is_left_out = nullptr,
      .presence = Presence::optional,
  };
  const auto field =
      std::ranges::find_if(fields, [](const Field& each) { return !each.type->tag.empty(); });
  std::string_view tag = field->type->tag;
  *field = {field->key, &repeated_tag, &tag};
  std::ranges::sort(fields, {}, &Field::key);
  read_positions(reader, name, fields, Presence::optional);
}

void write_record(Writer& writer, std::span<Field> fields, MemberOrder order,
                  const Object& other_members) {
  const bool sorted =
      order == MemberOrder::style ? writer.style().sorted : order == MemberOrder::sorted;
  if (sorted) std::ranges::sort(fields, {}, &Field::key);
  writer.begin_object();
  for (const Field& field : fields) {
    if (field.type->is_left_out(field.address)) continue;
    writer.write_key(field.key);
    field.type->write(writer, field.address);
  }
  for (const auto& [key, value] : other_members) {
    writer.write_key(key);
    writer.write_value(value);
  }
  writer.end_object();
}

size_t read_name(Reader& reader, std::span<const std::string_view> names) {
  constexpr std::string_view expected = "string or map";
  if (reader.peek() != Reader::Kind::object) {
    return index_of_name(reader, reader.read_string(expected), names);
  }
  // {"name": null} is the other spelling of "name".
  reader.begin_object(expected);
  const auto key = reader.next_key();
  if (!key) reader.fail("expected value");
  const size_t index = index_of_name(reader, *key, names);
  if (!reader.skip_null()) reader.fail_type("unit");
  if (reader.next_key()) reader.fail("expected value");
  return index;
}

void require_string_or_map(Reader& reader) {
  const Reader::Kind kind = reader.peek();
  if (kind != Reader::Kind::string && kind != Reader::Kind::object) reader.fail("expected value");
}

size_t peek_tag(Reader& reader, std::string_view choice_name, std::string_view key,
                std::span<const std::string_view> names) {
  const Reader::Mark start = reader.mark();
  reader.begin_object(fmt::format("internally tagged enum {}", choice_name));
  while (const auto member = reader.next_key()) {
    if (*member == key) {
      const size_t index = index_of_name(reader, reader.read_string("variant identifier"), names);
      reader.rewind(start);
      return index;
    }
    reader.skip_value();
  }
  reader.fail(fmt::format("missing field `{}`", key));
}

void read_first_match(Reader& reader, std::string_view choice_name, size_t count, void* choice,
                      void (*read_alternative)(Reader&, size_t, void*)) {
  // Each attempt has a reader of its own, so a failed one does not count the whole text's lines.
  const std::string_view text = reader.read_raw_value();
  for (size_t index = 0; index < count; ++index) {
    try {
      Reader attempt(text);
      return read_alternative(attempt, index, choice);
    } catch (const ReadError&) {
      continue;
    }
  }
  reader.fail(fmt::format("data did not match any variant of untagged enum {}", choice_name));
}

} // namespace corvane::json::detail
