#include "agents/codex_command.h"

#include "agents/discovery.h"
#include "base/process.h"
#include "base/unicode.h"
#include "core/child_environment.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace corvane::agents {

namespace {

struct PluginList {
  std::vector<PluginRecord> installed;
};
JSON_RECORD(PluginList, installed);

struct Transcript {
  std::string output;
  std::string diagnostics;
};

base::Child start_codex(const std::vector<std::string>& arguments) {
  const auto found = discover_coding_agents(CodingAgent::codex);
  if (found.empty())
    throw base::Error("Codex is not installed or no supported executable was found");

  const base::ProcessOptions options{
      .program = found.front().executable,
      .arguments = arguments,
      .environment = core::environment_without_credentials(),
      .input = base::Stream::null,
      .output = base::Stream::pipe,
      .error = base::Stream::pipe,
      .own_process_group = true,
  };
  return base::with_context("Codex is not installed or is not available on PATH",
                            [&] { return base::Child(options); });
}

/// Closes the pipe at its end.
void read_available(base::Descriptor& pipe, std::string& text, std::string_view label) {
  constexpr size_t pipe_capacity = 65'536;
  const std::string bytes = base::with_context(fmt::format("failed to read Codex {}", label), [&] {
    return base::read_some(pipe.get(), pipe_capacity);
  });
  if (bytes.empty()) pipe.close();
  text += bytes;
}

/// Both streams at once, or Codex could block on the other. None when the deadline came first.
std::optional<Transcript> read_streams(base::Child& codex, base::Deadline deadline) {
  Transcript transcript;
  while (codex.output || codex.error) {
    if (deadline.expired()) return std::nullopt;
    std::array<pollfd, 2> pipes{{{codex.output.get(), POLLIN, 0}, {codex.error.get(), POLLIN, 0}}};
    if (::poll(pipes.data(), pipes.size(), deadline.poll_timeout()) < 0 && errno != EINTR) {
      throw base::SystemError(errno, "failed while waiting for Codex");
    }
    if (pipes[0].revents != 0) read_available(codex.output, transcript.output, "output");
    if (pipes[1].revents != 0) read_available(codex.error, transcript.diagnostics, "diagnostics");
  }
  return transcript;
}

void end_process_group(const base::Child& codex) {
  constexpr base::Duration time_to_clean_up{250};
  codex.send_signal(SIGTERM);
  std::this_thread::sleep_for(time_to_clean_up);
  codex.send_signal(SIGKILL);
}

} // namespace

std::string run_codex_command(const std::vector<std::string>& arguments,
                              std::chrono::seconds timeout) {
  base::Child codex = start_codex(arguments);
  const auto deadline = base::Deadline::after(timeout);
  const auto transcript = read_streams(codex, deadline);
  const auto status = base::with_context("failed while waiting for Codex", [&] {
    return transcript ? codex.wait_until(deadline) : std::nullopt;
  });
  if (!status) {
    end_process_group(codex);
    throw base::Error("Codex command timed out after {} seconds", timeout.count());
  }
  if (status->succeeded()) return transcript->output;
  throw base::Error("Codex command failed ({}): {}", status->to_string(),
                    base::trim(base::to_utf8_lossy(transcript->diagnostics)));
}

void probe_codex_version() { run_codex_command({"--version"}); }

std::vector<PluginRecord> list_codex_plugins() {
  const std::string answer = run_codex_command({"plugin", "list", "--json"});
  return base::with_context("Codex returned invalid plugin status JSON",
                            [&] { return json::parse<PluginList>(answer).installed; });
}

} // namespace corvane::agents
