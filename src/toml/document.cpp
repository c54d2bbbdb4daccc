#include "toml/document.h"

#include "base/text.h"
#include "toml/read.h"

#include <algorithm>
#include <span>

namespace corvane::toml {

namespace {

using Names = std::span<const std::string>;

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

bool starts_with(Names path, Names prefix) {
  return path.size() >= prefix.size() && std::ranges::equal(path.first(prefix.size()), prefix);
}

/// `path` as a key of that section would spell it; none when it lies outside.
std::optional<Names> relative_to(const Section& section, Names path) {
  if (!starts_with(path, section.path)) return std::nullopt;
  return path.subspan(section.path.size());
}

} // namespace

Document::Document(std::string_view text) {
  // A line end added below could make a text valid that is not.
  if (!text.ends_with('\n')) to_json(text);

  if (text.starts_with(utf8_byte_order_mark)) byte_order_mark_ = utf8_byte_order_mark;
  std::string body(text.substr(byte_order_mark_.size()));
  if (text.substr(0, text.find('\n')).ends_with('\r')) line_end_ = "\r\n";
  lacks_last_line_end_ = !body.empty() && !body.ends_with('\n');
  if (lacks_last_line_end_) body += line_end_;
  load(std::move(body));
}

std::string Document::text() const {
  std::string text = std::string(byte_order_mark_) + body_;
  if (lacks_last_line_end_ && text.ends_with(line_end_))
    text.resize(text.size() - line_end_.size());
  return text;
}

const json::Value* Document::find(const Path& path) const {
  const json::Value* value = &values_;
  for (const std::string& name : path) value = value ? value->find(name) : nullptr;
  return value;
}

bool Document::is_standard_table(const Path& path) const {
  const json::Value* value = find(path);
  return value && value->if_object() && !entry_holding(path);
}

void Document::set(const Path& path, std::string_view value) {
  for (Path table; table.size() + 1 < path.size();) {
    table.push_back(path[table.size()]);
    if (find(table) && !is_standard_table(table)) {
      throw base::Error("`{}` is not a standard TOML table", base::join(table, "."));
    }
  }
  if (const Entry* entry = entry_holding(path)) return splice(entry->value, value);
  remove(path);
  insert(path, value);
}

void Document::remove(const Path& path) {
  std::string kept;
  size_t position = 0;
  const auto cut = [&](Range range) {
    kept.append(body_, position, range.begin - position);
    position = range.end;
  };
  for (const Section& section : sections_) {
    const bool whole_section = starts_with(section.path, path);
    if (whole_section) cut(with_blank_line_before(section.header));
    const auto key = relative_to(section, path);
    for (const Entry& entry : section.entries) {
      if (whole_section || (key && starts_with(entry.key, *key))) cut(entry.lines);
    }
  }
  if (position > 0) load(kept.append(body_, position));
}

/// The entry whose value is `path`, or has it inside.
const Entry* Document::entry_holding(const Path& path) const {
  for (const Section& section : sections_) {
    const auto key = relative_to(section, path);
    if (!key) continue;
    for (const Entry& entry : section.entries) {
      if (starts_with(*key, entry.key)) return &entry;
    }
  }
  return nullptr;
}

/// A table's keys must all be in one section: its own, or the one whose dotted keys define it.
void Document::insert(const Path& path, std::string_view value) {
  const Names table = Names(path).first(path.size() - 1);
  const auto line_in = [&](Names section) {
    return fmt::format("{} = {}{}", base::join(Names(path).subspan(section.size()), "."), value,
                       line_end_);
  };

  for (const Section& section : sections_) {
    const auto prefix = relative_to(section, table);
    if (!prefix) continue;
    std::optional<size_t> position;
    if (prefix->empty()) position = sections_.size() == 1 ? body_.size() : section.header.end;
    for (const Entry& entry : section.entries) {
      if (starts_with(entry.key, *prefix)) position = entry.lines.end;
    }
    if (position) return splice({*position, *position}, line_in(section.path));
  }
  splice({body_.size(), body_.size()},
         fmt::format("{}[{}]{}{}", body_.empty() ? "" : line_end_, base::join(table, "."),
                     line_end_, line_in(table)));
}

/// `insert` sets a new section off by a blank line, so removing it gives back the text as it was.
Range Document::with_blank_line_before(Range lines) const {
  std::string_view before = std::string_view(body_).substr(0, lines.begin);
  if (!before.ends_with(line_end_)) return lines;
  before.remove_suffix(line_end_.size());
  return before.ends_with('\n') ? Range{before.size(), lines.end} : lines;
}

void Document::splice(Range range, std::string_view replacement) {
  load(std::string(body_).replace(range.begin, range.end - range.begin, replacement));
}

void Document::load(std::string body) {
  values_ = to_json(std::string(byte_order_mark_) + body);
  sections_ = outline_of(body);
  body_ = std::move(body);
}

} // namespace corvane::toml
