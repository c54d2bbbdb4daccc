#pragma once

#include <string>

namespace corvane::auth {

/// An RFC 7636 verifier and its S256 challenge.
struct Pkce {
  Pkce();

  std::string verifier;
  std::string challenge;
};

} // namespace corvane::auth
