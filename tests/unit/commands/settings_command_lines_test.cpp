#include "agents/claude_helper.h"
#include "agents/codex_config.h"
#include "args/help.h"
#include "args/parser.h"
#include "base/executables.h"
#include "base/text.h"
#include "commands/root.h"
#include "gateway/agent_settings.h"
#include "json/value.h"

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

// The command lines that the agents' settings hold run this executable long after they were
// written: an upgrade does not rewrite them. So each form that a release has written is a row
// here, and stays one. `{executable}` stands for the executable as the line names it.
struct WrittenLine {
  std::string_view setting;
  std::string_view line;
  std::string_view command;
  std::vector<std::pair<std::string_view, std::string_view>> values;
};

constexpr std::string_view binding =
    "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr std::string_view data_dir = "/home/someone/app/.corvane";

const std::vector<WrittenLine>& written_lines() {
  static const std::vector<WrittenLine> lines = {
      {"Claude Code's otelHeadersHelper",
       "{executable} agent claude --data-dir '/home/someone/app/.corvane' headers --profile "
       "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0 --capture full",
       "corvane agent claude headers",
       {{"--data-dir", data_dir}, {"--profile", binding}, {"--capture", "full"}}},
      {"Claude Code's otelHeadersHelper",
       "{executable} agent claude --data-dir '/home/someone/app/.corvane' headers --profile "
       "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0 --capture metadata-only",
       "corvane agent claude headers",
       {{"--data-dir", data_dir}, {"--profile", binding}, {"--capture", "metadata-only"}}},
      {"Claude Code's apiKeyHelper",
       "{executable} agent proxy credential --profile "
       "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
       "corvane agent proxy credential",
       {{"--profile", binding}}},
      {"Codex's model_providers.corvane.auth",
       "{executable} agent proxy credential --profile "
       "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
       "corvane agent proxy credential",
       {{"--profile", binding}}},
  };
  return lines;
}

/// The words of a line as a POSIX shell splits them, for the quoting that the writers use: single
/// quotes, and `'\''` for a quote within them.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool in_word = false;
  for (size_t index = 0; index < line.size(); ++index) {
    const char character = line[index];
    if (character == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (character == '\\' && !quoted && index + 1 < line.size()) {
      word += line[++index];
    } else if (character == ' ' && !quoted) {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      word += character;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

const args::Argument* find_argument(const args::CommandPath& path, std::string_view name) {
  for (const args::Command* command : path) {
    for (const args::Argument& argument : command->arguments) {
      if (argument.name == name) return &argument;
    }
  }
  return nullptr;
}

std::string outcome_of(const args::Command& root, const WrittenLine& written) {
  const std::vector<std::string> words = shell_words(written.line);
  try {
    const args::Matches matches = args::parse(root, std::span(words).subspan(1)).matches;
    std::string outcome = args::name_of(matches.path());
    if (args::is_in_beta(matches.path())) outcome += " (in beta, which the line does not ask for)";
    for (const auto& [name, value] : written.values) {
      const args::Argument* argument = find_argument(matches.path(), name);
      outcome += fmt::format(" {}={}", name,
                             argument && matches.has(*argument) ? matches.text(*argument) : "none");
    }
    return outcome;
  } catch (const args::UsageError& error) {
    return "refused: " + error.chain();
  }
}

std::string expected_outcome(const WrittenLine& written) {
  std::string outcome(written.command);
  for (const auto& [name, value] : written.values) outcome += fmt::format(" {}={}", name, value);
  return outcome;
}

TEST(SettingsCommandLines, EachLineEverWrittenStillRunsItsCommand) {
  const args::Command root = root_command();
  for (const WrittenLine& written : written_lines()) {
    EXPECT_EQ(outcome_of(root, written), expected_outcome(written))
        << "`" << written.line << "`, which " << written.setting
        << " holds, must still run the same command with the same values: command lines "
           "written into agents' settings outlive releases, so keep the parser accepting every "
           "form ever written (a renamed option keeps its old name too, and the command stays "
           "out of beta)";
  }
}

/// What the writers put into each setting today, with the executable as the table writes it.
std::vector<std::pair<std::string_view, std::string>> lines_written_now() {
  constexpr std::string_view executable = "/usr/local/bin/corvane";
  const gateway::GatewayAccess access{
      .url = base::Url::parse("https://gateway.example.test/"),
      .executable = std::string(executable),
      .profile = std::string(binding),
  };
  const auto with_placeholder = [](std::string line, std::string_view quoted) {
    EXPECT_TRUE(line.starts_with(quoted)) << line;
    return base::replace_all(line, quoted, "{executable}");
  };

  std::vector<std::pair<std::string_view, std::string>> lines;
  for (const auto capture :
       {agents::ClaudeCaptureMode::full, agents::ClaudeCaptureMode::metadata_only}) {
    lines.emplace_back(
        "Claude Code's otelHeadersHelper",
        with_placeholder(agents::claude_helper_command({.data_dir = std::string(data_dir),
                                                        .binding = std::string(binding),
                                                        .capture = capture}),
                         base::shell_quote(base::current_executable())));
  }

  const json::Value claude = json::parse(gateway::claude_settings.install("", access));
  lines.emplace_back(
      "Claude Code's apiKeyHelper",
      with_placeholder(std::string(claude["apiKeyHelper"].text()), base::shell_quote(executable)));

  const json::Value codex =
      agents::parse_codex_config(gateway::codex_settings.install("", access)).values();
  const json::Value& auth = codex["model_providers"]["corvane"]["auth"];
  std::string line = base::shell_quote(auth["command"].text());
  for (const json::Value& word : auth["args"].elements()) line += fmt::format(" {}", word.text());
  lines.emplace_back("Codex's model_providers.corvane.auth",
                     with_placeholder(line, base::shell_quote(executable)));
  return lines;
}

TEST(SettingsCommandLines, WhatIsWrittenNowIsInTheTable) {
  for (const auto& [setting, line] : lines_written_now()) {
    const bool pinned = std::ranges::any_of(written_lines(), [&](const WrittenLine& written) {
      return written.setting == setting && written.line == line;
    });
    EXPECT_TRUE(pinned) << setting << " is now written as `" << line
                        << "`, which no row of written_lines() holds: add it as a row of its "
                           "own and keep the rows there, because the lines already written stay "
                           "in users' settings and must still run";
  }
}

} // namespace
} // namespace corvane::commands
