#include "agents/settings_transaction.h"

#include "support.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace corvane::agents {
namespace {

using test_support::failure_of;

class SettingsTransaction : public testing::Test {
protected:
  AgentSettingsUpdate update(std::string_view name, std::string contents = "new") const {
    return {read_agent_settings_file(scratch / name), std::move(contents)};
  }

  static std::string commit(const std::vector<AgentSettingsUpdate>& updates) {
    return failure_of([&] { commit_agent_settings_transaction(updates); });
  }

  test_support::ScratchDirectory scratch;
};

TEST_F(SettingsTransaction, RollsBackWhenAFileChangedAfterThePlan) {
  scratch.write("old", "old");
  const std::vector updates{update("old"), update("created"), update("raced")};
  scratch.write("raced", ""); // empty is not absent

  EXPECT_EQ(commit(updates), "agent settings update was rolled back: agent settings changed after "
                             "setup prepared its update");
  EXPECT_EQ(scratch.read("old"), "old");
  EXPECT_FALSE(std::filesystem::exists(scratch / "created"));
  EXPECT_EQ(scratch.read("raced"), "");
}

TEST_F(SettingsTransaction, AFullDiskLeavesEveryFileWholeAndNoLitter) {
  scratch.write("first", "old");
  scratch.write("second", "old");
  const std::vector updates{update("first"), update("second", std::string(100, 'x'))};

  rlimit usual{};
  ::getrlimit(RLIMIT_FSIZE, &usual);
  const rlimit small{10, usual.rlim_max};
  const auto usual_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string failure = commit(updates);
  ::setrlimit(RLIMIT_FSIZE, &usual);
  std::signal(SIGXFSZ, usual_handler);

  EXPECT_TRUE(failure.starts_with(
      "agent settings update was rolled back: failed to atomically write agent settings"))
      << failure;
  EXPECT_EQ(scratch.read("first") + scratch.read("second"), "oldold");
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".corvane-settings-"));
  }
}

TEST_F(SettingsTransaction, RefusesOneFileUnderTwoSpellings) {
  EXPECT_EQ(commit({update("a/b"), update("a/.//b")}),
            "agent settings transaction contains duplicate destinations");
}

} // namespace
} // namespace corvane::agents
