#include "fuzz.h"

#include <fmt/core.h>

#include <cstdint>
#include <cstdlib>

void corvane::require(bool property, std::source_location where) {
  if (property) return;
  fmt::print(stderr, "{}:{}: the property does not hold\n", where.file_name(), where.line());
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  corvane::fuzz({reinterpret_cast<const char*>(bytes), size});
  return 0;
}
