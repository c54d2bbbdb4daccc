#include "base/random.h"

#include "base/error.h"
#include "base/text.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::base {

std::string random_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t filled = 0; filled < count;) {
    filled += check_system_call(TEMP_FAILURE_RETRY(::getrandom(&bytes[filled], count - filled, 0)));
  }
  return bytes;
}

std::string random_alphanumeric(size_t count) {
  std::string text;
  while (text.size() < count) {
    for (const char byte : random_bytes(8 * count)) {
      if (text.size() < count && is_ascii_alphanumeric(byte)) text += byte;
    }
  }
  return text;
}

} // namespace corvane::base
