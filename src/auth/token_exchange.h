#pragma once

// Trading a platform token for one that another resource takes (RFC 8693). The MCP server and the
// Gateway each take only such a token; what differs between them is how a failure is worded, and
// how a refusal is classed.

#include "auth/tokens.h"

namespace corvane::auth {

constexpr std::string_view access_token_type = "urn:ietf:params:oauth:token-type:access_token";

struct TokenExchangeResponse {
  std::string access_token;
  std::string issued_token_type;
  std::string token_type;
  uint64_t expires_in;

  /// A bearer access token with some life in it.
  bool is_supported() const;
};
JSON_RECORD(TokenExchangeResponse, access_token, issued_token_type, token_type, expires_in);

/// A failure of `exchange_token` as one caller words it. Its message may name `{cause}`, the
/// error's whole chain or the reader's error; `{outermost}`, the error's outermost message alone;
/// `{refusal}`, what a refusal says: its OAuth error with the description, or else the status as
/// "HTTP 502"; and `{refusal_with_reason}`, the same with the status as "HTTP 502 Bad Gateway".
/// Each member of `TokenExchangeFailures` says which of them it is given, and the build checks that
/// a message names nothing else.
template <core::Name member>
using TokenExchangeFailure =
    core::NamedFailure<member, "cause", "outermost", "refusal", "refusal_with_reason">;

struct TokenExchangeFailures {
  /// No client could be made: `{cause}`.
  TokenExchangeFailure<"no_client"> no_client;
  /// No answer came: `{cause}` and `{outermost}`.
  TokenExchangeFailure<"unreachable"> unreachable;
  /// The body broke off, or exceeded `token_answer_limit`: `{cause}`.
  TokenExchangeFailure<"unreadable"> unreadable;
  /// The category and code of `unreadable` for a body over the limit, when they differ.
  std::optional<core::Classification> too_large = std::nullopt;
  /// An answer outside 200-299: `{refusal}` and `{refusal_with_reason}`.
  TokenExchangeFailure<"refused"> refused;
  /// The caller's rule for the refusals that take another category, or code, than `refused`'s.
  std::optional<core::Classification> (*refusal_classification)(
      const TokenEndpointRefusal& refusal);
  /// A body of 200-299 that is not a `TokenExchangeResponse`: `{cause}`.
  TokenExchangeFailure<"undecodable"> undecodable;
  /// The answer is not `is_supported`. Its message is taken as it stands.
  core::Failure<0, "unsupported"> unsupported;
  /// The access token cannot be sent as a bearer. Its message is taken as it stands.
  core::Failure<0, "invalid_token"> invalid_token;
};

/// Posts to the token endpoint of `origin` the exchange of `subject_token` for a token that
/// `resource` takes, with `more_fields` after the standard ones, and returns the answer once it is
/// a supported one.
TokenExchangeResponse exchange_token(std::string_view origin, const std::string& subject_token,
                                     const std::string& resource,
                                     const TokenExchangeFailures& failures,
                                     const base::FormFields& more_fields = {});

} // namespace corvane::auth
