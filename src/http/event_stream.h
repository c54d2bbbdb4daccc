#pragma once

#include "base/deadline.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::http {

/// Reads server-sent events from bytes that arrive in arbitrary pieces.
class EventStreamParser {
public:
  struct Event {
    std::string type; ///< empty for the default type
    std::string data;
  };

  /// `event_size_limit` bounds each event; the stream itself may be endless.
  explicit EventStreamParser(size_t event_size_limit) : limit_(event_size_limit) {}

  /// Consumes `bytes` up to the end of the next event that has data, or all of them. Throws `Error`
  /// when an event exceeds the limit.
  std::optional<Event> next(std::string_view& bytes);

  /// Drops an unfinished event, before the stream is resumed on another connection.
  void restart();

  /// As of the last complete event; empty when there is none to resume from.
  const std::string& last_event_id() const { return last_event_id_; }
  std::optional<base::Duration> retry() const { return retry_; }

private:
  std::optional<Event> end_line();
  void read_field(std::string line);
  void check_size(size_t added) const;

  size_t limit_;
  std::string line_;
  bool at_start_ = true;
  bool after_carriage_return_ = false;
  Event event_;
  bool has_data_ = false;
  size_t event_size_ = 0;
  std::string event_id_;
  std::string last_event_id_;
  std::optional<base::Duration> retry_;
};

} // namespace corvane::http
