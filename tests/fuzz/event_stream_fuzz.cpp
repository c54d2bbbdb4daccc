// A stream gives the same events wherever it is cut, and none is larger than the limit.

#include "base/error.h"
#include "fuzz.h"
#include "http/event_stream.h"

#include <vector>

namespace corvane {
namespace {

constexpr size_t event_size_limit = 256;

std::vector<std::string> read_in_pieces(std::string_view stream, size_t piece_size) {
  http::EventStreamParser parser(event_size_limit);
  std::vector<std::string> seen;
  try {
    for (size_t start = 0; start < stream.size(); start += piece_size) {
      std::string_view piece = stream.substr(start, piece_size);
      while (const auto event = parser.next(piece)) {
        require(event->data.size() <= event_size_limit);
        seen.insert(seen.end(), {event->type, event->data, parser.last_event_id()});
      }
    }
  } catch (const base::Error&) {
    seen.emplace_back("too large");
  }
  return seen;
}

} // namespace

void fuzz(std::string_view input) {
  const auto whole = read_in_pieces(input, input.size());
  require(read_in_pieces(input, 1) == whole);
  require(read_in_pieces(input, 7) == whole);
}

} // namespace corvane
