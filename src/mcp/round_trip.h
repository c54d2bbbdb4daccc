#pragma once

#include "mcp/transport.h"

namespace corvane::mcp {

/// The server answered, but not with a result for our request.
class ProtocolError : public base::Error {
public:
  enum class Kind { error_answer, foreign_result, foreign_error, not_an_answer };

  ProtocolError(Kind kind, std::string detail) : Error(std::move(detail)), kind(kind) {}

  Kind kind;
};

/// Posts a request once, and returns its result. Meanwhile it answers the server's own requests,
/// and resumes a stream that ends early. Throws `ProtocolError`, `McpTransportFailure` or another
/// `Error`.
json::Value round_trip(Transport& transport, int64_t id, std::string_view method,
                       json::Value parameters, base::Deadline deadline);

/// Posts a message that has no answer.
void notify(Transport& transport, json::Object message, base::Deadline deadline);

} // namespace corvane::mcp
