#pragma once

// For use inside http/ only.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::http {

/// A request's body as it arrives, in one string, and never more than a limit.
class RequestBody {
public:
  /// Throws `Error` when the declared length, 0 when there is none, exceeds the limit.
  RequestBody(size_t limit, uint64_t declared_length);

  /// Throws `Error` when the body would exceed the limit.
  void append(std::string_view bytes);

  std::string take() { return std::move(bytes_); }

private:
  size_t limit_;
  std::string bytes_;
};

} // namespace corvane::http
