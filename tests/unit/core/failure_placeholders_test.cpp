#include "core/errors.h"

namespace corvane::core {
namespace {

// Checked as this file is compiled: a case that goes wrong stops the build of the unit tests.
static_assert(names_only("{{literal}} braces, {subject:>8} padded, {cause}", {"subject", "cause"}));
static_assert(!names_only("{subjekt}", {"subject", "cause"}));
static_assert(!names_only("{}", {"subject"}));
static_assert(!names_only("an unclosed {subject", {"subject"}));
static_assert(!names_only("a stray }", {"subject"}));

} // namespace
} // namespace corvane::core
