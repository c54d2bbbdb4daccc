#include "config/binding.h"

#include "base/digest.h"

#include <cstdint>

namespace corvane::config {

std::string binding_digest(std::string_view origin, std::string_view organization,
                           std::string_view project) {
  std::string identity;
  for (const std::string_view part : {origin, organization, project}) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      identity += static_cast<char>(uint64_t{part.size()} >> shift);
    }
    identity += part;
  }
  return base::sha256_hex(identity);
}

} // namespace corvane::config
