#include "http/event_stream.h"

#include "base/error.h"
#include "base/text.h"

#include <utility>

namespace corvane::http {

std::optional<EventStreamParser::Event> EventStreamParser::next(std::string_view& bytes) {
  while (!bytes.empty()) {
    if (std::exchange(after_carriage_return_, false) && bytes.starts_with('\n')) {
      bytes.remove_prefix(1);
      continue;
    }
    const auto end = std::ranges::find_if(bytes, [](char c) { return c == '\n' || c == '\r'; });
    const std::string_view piece(bytes.begin(), end);
    check_size(line_.size() + piece.size());
    line_ += piece;
    bytes.remove_prefix(piece.size());
    if (bytes.empty()) break;

    after_carriage_return_ = bytes.starts_with('\r');
    bytes.remove_prefix(1);
    if (auto event = end_line()) return event;
  }
  return std::nullopt;
}

void EventStreamParser::restart() {
  EventStreamParser fresh(limit_);
  fresh.event_id_ = fresh.last_event_id_ = last_event_id_;
  fresh.retry_ = retry_;
  *this = std::move(fresh);
}

std::optional<EventStreamParser::Event> EventStreamParser::end_line() {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  std::string line = std::exchange(line_, {});
  if (std::exchange(at_start_, false) && line.starts_with(byte_order_mark)) {
    line.erase(0, byte_order_mark.size());
  }
  if (line.starts_with(':')) return std::nullopt;
  if (!line.empty()) {
    check_size(line.size() + 1);
    event_size_ += line.size() + 1;
    read_field(std::move(line));
    return std::nullopt;
  }

  last_event_id_ = event_id_;
  event_size_ = 0;
  has_data_ = false;
  Event event = std::exchange(event_, {});
  return event.data.empty() ? std::nullopt : std::optional(std::move(event));
}

void EventStreamParser::read_field(std::string line) {
  const std::string name = line.substr(0, line.find(':'));
  std::string& value = line.erase(0, name.size() + 1);
  if (value.starts_with(' ')) value.erase(0, 1);

  if (name == "data") {
    if (std::exchange(has_data_, true)) {
      event_.data.append("\n").append(value);
    } else {
      event_.data = std::move(value);
    }
  } else if (name == "event") {
    event_.type = std::move(value);
  } else if (name == "id" && !base::contains(value, '\0')) {
    event_id_ = std::move(value);
  } else if (name == "retry") {
    if (const auto milliseconds = base::parse_integer<uint32_t>(value))
      retry_.emplace(*milliseconds);
  }
}

void EventStreamParser::check_size(size_t added) const {
  if (event_size_ + added > limit_)
    throw base::Error("SSE event exceeded the {}-byte limit", limit_);
}

} // namespace corvane::http
