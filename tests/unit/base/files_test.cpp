#include "base/files.h"

#include "base/directory.h"
#include "support.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace corvane::base {
namespace {

namespace fs = std::filesystem;
using test_support::failure_of;
using testing::StartsWith;

class Files : public testing::Test {
protected:
  std::optional<std::string> read(std::string_view name) const {
    return read_file_beside_parent(scratch / name, "note", 4);
  }

  test_support::ScratchDirectory scratch;
};

TEST_F(Files, ReadsOnlyRegularFilesWithinTheLimit) {
  scratch.write("fits", "1234");
  scratch.write("large", "12345");
  fs::create_symlink("fits", scratch / "link");
  ::mkfifo((scratch / "fifo").c_str(), 0600);

  EXPECT_EQ(read("fits"), "1234");
  EXPECT_EQ(read("missing"), std::nullopt);
  EXPECT_EQ(read("missing/file"), std::nullopt);
  EXPECT_EQ(failure_of([&] { read("large"); }),
            scratch / "large exceeds the 4-byte local file limit");
  EXPECT_THAT(failure_of([&] { read("link/"); }), StartsWith("failed to open note "));
  EXPECT_THAT(failure_of([&] { read("fifo"); }), StartsWith("refusing to use non-regular note "));
}

TEST_F(Files, ReplacesWithTheRightModeAndNeverThroughALink) {
  const std::string path = scratch.write("file", "old");
  fs::permissions(path, fs::perms(0654));
  fs::create_symlink("file", scratch / "link");

  replace_file_atomically(path, "new", ReplacementMode::permissive);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0654));
  replace_file_atomically(path, "secret", ReplacementMode::secret);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
  EXPECT_EQ(
      failure_of([&] { replace_file_atomically(scratch / "link", "", ReplacementMode::secret); }),
      "refusing to replace symlink " + scratch / "link");
  EXPECT_EQ(scratch.read("file"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 2);
}

// Each child sets the disposition that it needs: the tests may have been started with some signals
// ignored, as under nohup or as a background job, and children inherit that.
TEST_F(Files, LeavesNoTemporaryFileWhenASignalEndsTheProcess) {
  const auto directory = open_directory(scratch.path());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          const TemporaryFile file(*directory, ".secret.", 0600);
          std::raise(signal);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_IGN);
          {
            const TemporaryFile file(*directory, ".secret.", 0600);
            std::raise(signal);
          }
          std::exit(std::signal(signal, SIG_DFL) == SIG_IGN ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "an ignored signal stays ignored";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 0);
}

TEST_F(Files, WalksWithoutLinksOrParentSteps) {
  EXPECT_FALSE(open_settings_directory_nofollow(scratch / "a/b", false));
  EXPECT_TRUE(open_settings_directory_nofollow(scratch / "a/b", true));
  fs::create_symlink("a", scratch / "link");
  EXPECT_THAT(failure_of([&] { open_settings_directory_nofollow(scratch / "link/b", true); }),
              StartsWith("refusing to follow symlink in agent settings path at link: "));
  EXPECT_EQ(failure_of([&] { open_settings_directory_nofollow(scratch / "c/../a", true); }),
            "agent settings path may not contain `..`");
  EXPECT_FALSE(fs::exists(scratch / "c"));
}

} // namespace
} // namespace corvane::base
