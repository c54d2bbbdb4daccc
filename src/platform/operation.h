#pragma once

#include "json/record.h"

namespace corvane::platform {

/// In place of a body that is not sent, or an answer that is not read.
struct Nothing {};

/// One REST operation, for `call` (platform/request.h). Each "{}" in the path takes one value.
template <class Body, class Result> struct Operation {
  std::string_view method;
  std::string_view path;
};

} // namespace corvane::platform
