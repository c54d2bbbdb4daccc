#include "http/request_body.h"

#include "base/error.h"

namespace corvane::http {

namespace {

/// A body of unknown length that grew by doubling would be copied at each step: a 20 MiB upload
/// took the proxy from 18 MB to 50, where one of declared length took it to 38. Past this size a
/// body gets room for the whole limit at once. Only the pages that it fills are ever touched, and
/// the server has a block this large mapped on its own, so that its memory goes back when it is
/// freed.
constexpr size_t small_body_size = 1024 * 1024;

} // namespace

RequestBody::RequestBody(size_t limit, uint64_t declared_length) : limit_(limit) {
  if (declared_length > limit) throw base::Error("request body is too large");
  bytes_.reserve(declared_length);
}

void RequestBody::append(std::string_view bytes) {
  if (bytes.size() > limit_ - bytes_.size()) throw base::Error("request body is too large");
  if (bytes_.size() + bytes.size() > std::max(bytes_.capacity(), small_body_size))
    bytes_.reserve(limit_);
  bytes_ += bytes;
}

} // namespace corvane::http
