#pragma once

#include "http/handler.h"

#include <memory>

namespace corvane::http {

/// Reads one HTTP/1 request from bytes that arrive in arbitrary pieces.
class RequestParser {
public:
  /// Fills in the head of `request`, whose size the caller has to bound.
  explicit RequestParser(IncomingRequest& request);
  ~RequestParser();

  /// Takes what it can from the front of `input`, but stops at the end of the head and at the end
  /// of the request. Returns the body's bytes among it. Throws `Error` when the request is
  /// malformed.
  std::string consume(std::string& input);

  bool has_head() const;
  bool is_complete() const;

  // These need the head.
  bool is_http_1_0() const;
  bool wants_keep_alive() const;
  /// 0 when the body's length is not declared.
  uint64_t declared_length() const;

private:
  class Beast; // which takes seconds to compile, and so stays in one file
  std::unique_ptr<Beast> parser_;
};

} // namespace corvane::http
