#pragma once

#include "json/record.h"

namespace corvane::platform {

/// In place of a body that is not sent, or an answer that is not read.
struct Nothing {};

/// One REST operation, for `call` (platform/request.h). A segment of the path that is exactly "{}"
/// takes one value, which must be there; one that is exactly "{?}" takes one that may be absent,
/// and is then left out. No other segment holds a brace.
template <class Body, class Result> struct Operation {
  std::string_view method;
  std::string_view path;
};

} // namespace corvane::platform
