#include "collector/identity.h"
#include "support.h"

#include <gmock/gmock.h>
#include <unistd.h>

namespace corvane::collector {
namespace {

using test_support::failure_of;
using test_support::ScratchDirectory;

TEST(RegistrationKey, NeverChanges) {
  const HostIdentity host{.name = "web-1", .environment = "production", .machine_id = "abc"};
  EXPECT_EQ(collector_registration_key(host, "p1", "q1").to_string(),
            "33c5d75a-2c2b-8a8c-8e05-0c164a0c0bba");
}

TEST(MachineId, ComesFromTheFirstUsableFile) {
  const ScratchDirectory scratch;
  const std::string first = scratch.write("first", " abc\n");
  const std::string second = scratch.write("second", "def");
  ASSERT_EQ(::symlink(first.c_str(), (scratch / "link").c_str()), 0);
  EXPECT_EQ(read_machine_id({first, second}), "abc");

  for (const std::string& unusable :
       {scratch / "missing", scratch / "link", scratch.write("blank", " \n"),
        scratch.write("binary", "\xff"), scratch.write("long", std::string(4097, 'a'))}) {
    SCOPED_TRACE(unusable);
    EXPECT_EQ(read_machine_id({unusable, second}), "def");
    EXPECT_THAT(failure_of([&] { read_machine_id({unusable}); }),
                testing::StartsWith("cannot identify this host"));
  }
}

} // namespace
} // namespace corvane::collector
