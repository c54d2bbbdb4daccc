#pragma once

// A command's input that may be longer than anyone would type: an argument, or the file or the
// standard input that the arguments name, read whole within a limit, as UTF-8.

#include "core/errors.h"

#include <optional>
#include <string_view>

namespace corvane::core {

struct InputSource {
  enum class Kind : uint8_t { argument, file, standard_input };

  Kind kind;
  std::string_view value = {}; ///< the argument's own text, or the file's path
};

/// A failure of `read_input`, as one caller shows it. The message is formatted with `{source}`
/// ("stdin", or the file's path), `{cause}` (the system's error, or where the text stops being
/// UTF-8) and `{limit}`; since it is formatted only when the failure happens, the build checks that
/// it names nothing else.
template <Name member> using InputFailure = NamedFailure<member, "source", "cause", "limit">;

struct InputFailures {
  InputFailure<"unopenable"> unopenable;
  InputFailure<"unreadable"> unreadable;
  InputFailure<"too_large"> too_large;
  /// For an argument longer than the limit, when that is told otherwise.
  std::optional<InputFailure<"argument_too_large">> argument_too_large = {};
  InputFailure<"not_utf8"> not_utf8;
  /// The two failures for size carry {"actual": bytes, "limit": limit} as their details.
  bool size_in_details = false;
};

/// A file or standard input is read only to one byte past `limit`.
std::string read_input(const InputSource& source, size_t limit, const InputFailures& failures);

} // namespace corvane::core
