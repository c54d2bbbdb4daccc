#pragma once

// Randomness from the kernel, fit for secrets.

#include <string>

namespace corvane::base {

std::string random_bytes(size_t count);

/// Characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_alphanumeric(size_t count);

} // namespace corvane::base
