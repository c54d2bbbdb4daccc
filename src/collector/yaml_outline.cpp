#include "collector/yaml_outline.h"

#include "base/error.h"

#include <yaml.h>

#include <new>

namespace corvane::collector {

namespace {

/// libyaml's time grows with the square of the depth, so a file of nothing but "[" would hang it.
constexpr size_t depth_limit = 1000;

class EventParser {
public:
  explicit EventParser(std::string_view text) {
    if (yaml_parser_initialize(&parser_) == 0) throw std::bad_alloc();
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;
  ~EventParser() { yaml_parser_delete(&parser_); }

  yaml_event_type_t next() {
    yaml_event_t event;
    if (yaml_parser_parse(&parser_, &event) == 0) fail();
    const yaml_event_type_t type = event.type;
    yaml_event_delete(&event);
    return type;
  }

private:
  [[noreturn]] void fail() const {
    if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    if (parser_.error == YAML_READER_ERROR) {
      throw base::Error("{} at byte {}", parser_.problem, parser_.problem_offset);
    }
    throw base::Error("{} at line {} column {}", parser_.problem, parser_.problem_mark.line + 1,
                      parser_.problem_mark.column + 1);
  }

  yaml_parser_t parser_{};
};

} // namespace

YamlOutline outline_yaml(std::string_view text) {
  EventParser parser(text);
  YamlOutline outline;
  size_t depth = 0;
  for (auto event = parser.next(); event != YAML_STREAM_END_EVENT; event = parser.next()) {
    if (event == YAML_DOCUMENT_START_EVENT) ++outline.documents;
    if (event == YAML_MAPPING_START_EVENT && depth == 0) ++outline.top_level_mappings;
    if (event == YAML_MAPPING_START_EVENT || event == YAML_SEQUENCE_START_EVENT) ++depth;
    if (event == YAML_MAPPING_END_EVENT || event == YAML_SEQUENCE_END_EVENT) --depth;
    if (depth > depth_limit)
      throw base::Error("it is nested more than {} levels deep", depth_limit);
  }
  return outline;
}

} // namespace corvane::collector
