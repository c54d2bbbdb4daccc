// What happens between planning and applying, which a test of the executable cannot time.

#include "project/repair.h"

#include "project/credentials_file.h"
#include "support.h"

#include <filesystem>

namespace corvane::project {

using test_support::failure_of;

class ProtectionRepair : public testing::Test {
protected:
  ProtectionRepair() {
    write_credentials_file(directory.path(),
                           {"token", "web", "https://own.example/acme/web", "https://own.example"});
  }

  ProtectionRepairPlan plan() const { return plan_protection_repair(directory.path()).value(); }

  void expect_failure(const ProtectionRepairPlan& planned, const std::string& message,
                      int files_left) const {
    const std::string failure = failure_of([&] { repair_project_protections(planned); });
    EXPECT_TRUE(failure.starts_with(directory / message)) << failure;
    EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(directory.path())),
              files_left);
  }

  test_support::ScratchDirectory directory;
};

TEST_F(ProtectionRepair, FailsWhenTheIgnoreFileHasVanished) {
  const std::string path = directory.write(".gitignore", "*.log\n");
  const auto planned = plan();
  std::filesystem::remove(path);
  expect_failure(planned, ".gitignore changed after cleanup was planned", 1);
}

TEST_F(ProtectionRepair, PutsAnEditedIgnoreFileBack) {
  directory.write(".gitignore", "*.log\n");
  const auto planned = plan();
  directory.write(".gitignore", "edited\n");
  expect_failure(planned, ".gitignore changed after cleanup was planned", 2);
  EXPECT_EQ(directory.read(".gitignore"), "edited\n");
}

TEST_F(ProtectionRepair, LeavesANewIgnoreFileAlone) {
  std::filesystem::remove(directory / ".gitignore");
  const auto planned = plan();
  directory.write(".gitignore", "new\n");
  expect_failure(planned, ".gitignore was created while protection repair was running", 2);
  EXPECT_EQ(directory.read(".gitignore"), "new\n");
}

} // namespace corvane::project
