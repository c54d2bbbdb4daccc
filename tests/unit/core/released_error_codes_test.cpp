#include "core/error_codes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

TEST(ReleasedErrorCodes, NoReleasedCodeIsRenamedOrRemoved) {
  const std::filesystem::path list =
      std::filesystem::path(CORVANE_SOURCE_DIR) / "src/core/released_error_codes.txt";
  std::ifstream file(list);
  ASSERT_TRUE(file) << list << " cannot be read";
  size_t released = 0;
  for (std::string code; std::getline(file, code); ++released) {
    const bool listed =
        std::ranges::any_of(error_codes, [&](const ListedCode& each) { return each.code == code; });
    EXPECT_TRUE(listed)
        << "`" << code << "` is a released error code, but core/error_codes.h no longer lists it. "
        << "Error codes are an interface, which scripts match on: a released code is never "
           "renamed or removed. Put it back where it was raised; a new code goes beside it in "
           "core/error_codes.h, and `make docs` adds that one to core/released_error_codes.txt. "
           "Take a line out of that list only for a code that no release has carried";
  }
  EXPECT_GT(released, 0U) << list << " is empty";
}

} // namespace
} // namespace corvane::core
