#include "auth/pkce.h"

#include "base/digest.h"
#include "base/random.h"

namespace corvane::auth {

Pkce::Pkce()
    : verifier(base::to_base64url(base::random_bytes(32))),
      challenge(base::to_base64url(base::sha256(verifier))) {}

} // namespace corvane::auth
