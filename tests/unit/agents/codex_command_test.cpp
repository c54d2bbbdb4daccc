#include "agents/codex_command.h"

#include "base/descriptor.h"
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace corvane::agents {
namespace {

using namespace std::chrono_literals;

class CodexCommand : public testing::Test {
protected:
  void install(const std::string& script) const {
    ::chmod(scratch.write("codex", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script).c_str(), 0755);
  }

  test_support::ScratchDirectory scratch;
  test_support::ScopedVariable path{"PATH", scratch.path()};
};

TEST_F(CodexCommand, ReadsBothStreamsBeyondWhatAPipeHolds) {
  install("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero");
  EXPECT_EQ(run_codex_command({}).size(), 300'000U);
}

TEST_F(CodexCommand, TheDeadlineEndsADescendantThatKeepsAPipeOpen) {
  const std::string witness = scratch / "witness";
  ASSERT_EQ(::mkfifo(witness.c_str(), 0600), 0);
  const base::Descriptor reader(::open(witness.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  install("trap '' TERM; sleep 600 3>\"$1\" &");

  EXPECT_EQ(test_support::failure_of([&] { run_codex_command({witness}, 1s); }),
            "Codex command timed out after 1 seconds");
  // The FIFO reads as ended once nobody holds it open for writing.
  const auto patience = base::Deadline::after(60s);
  char byte = 0;
  while (::read(reader.get(), &byte, 1) != 0) {
    ASSERT_TRUE(base::wait_for_descriptor(reader.get(), POLLIN, patience));
  }
}

} // namespace
} // namespace corvane::agents
