#include "core/errors.h"

namespace corvane::core {
namespace {

using Kind = PlaceholderFault::Kind;

consteval bool refuses(std::string_view message, size_t count,
                       std::initializer_list<std::string_view> names, Kind kind,
                       size_t placeholder) {
  const PlaceholderFault fault = find_placeholder_fault(message, count, names);
  return fault.kind == kind && fault.placeholder == placeholder;
}

// Checked as this file is compiled: a case that goes wrong stops the build of the unit tests.
static_assert(refuses("{{literal}} braces, {subject:>8} padded, {cause}", 0, {"subject", "cause"},
                      Kind::none, 0));
static_assert(refuses("{} and {:>8}, {{not one}}", 2, {}, Kind::none, 0));
static_assert(refuses("{0}/{1} on {2}, then {0}", 3, {}, Kind::none, 0));
static_assert(refuses("plain text", 0, {}, Kind::none, 0));
static_assert(refuses("project {} {} is not visible", 1, {}, Kind::not_given, 2));
static_assert(refuses("{3}", 3, {}, Kind::not_given, 1));
static_assert(refuses("{subject}", 1, {}, Kind::not_given, 1));
static_assert(refuses("{subject} {subjekt}", 0, {"subject", "cause"}, Kind::not_given, 2));
static_assert(refuses("{}", 0, {"subject"}, Kind::not_given, 1));
static_assert(refuses("{} then {1}", 2, {}, Kind::numbering_mixed, 2));
static_assert(refuses("an unclosed {subject", 0, {"subject"}, Kind::lone_brace, 1));
static_assert(refuses("{subject {cause}", 0, {"subject", "cause"}, Kind::lone_brace, 1));
static_assert(refuses("{subject} a stray }", 0, {"subject"}, Kind::lone_brace, 2));

} // namespace
} // namespace corvane::core
