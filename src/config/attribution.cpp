#include "config/attribution.h"

#include "base/environment.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/uuid.h"

#include <algorithm>

namespace corvane::config {

namespace {

std::optional<std::string> setup_attempt_id() {
  const auto text = base::environment_variable("CORVANE_SETUP_ATTEMPT_ID");
  const auto id = base::Uuid::from_hyphenated(text.value_or(""));
  return id ? std::optional(id->to_string()) : std::nullopt;
}

std::optional<std::string> auth_source() {
  const std::string text = base::environment_variable("CORVANE_AUTH_SOURCE").value_or("");
  const std::string_view source = base::first_characters(base::trim(text), 100);
  const auto allowed = [](char c) {
    return base::is_ascii_alphanumeric(c) || base::contains("-._", c);
  };
  if (source.empty() || !std::ranges::all_of(source, allowed)) return std::nullopt;
  return std::string(source);
}

} // namespace

std::string_view cli_distribution() {
  const auto distribution = base::environment_variable("CORVANE_CLI_DISTRIBUTION");
  return distribution == "npm" ? "npm" : distribution == "pypi" ? "pypi" : "native";
}

std::string_view setup_task_category(const std::optional<std::string>& task) {
  for (const std::string_view category : {"instrumentation", "marlwick-ai", "hosts", "docker",
                                          "kubernetes", "apm", "agents", "gateway", "evals"}) {
    if (task == category) return category;
  }
  return "other";
}

std::optional<std::string> agent_setup_attempt_id() {
  if (base::environment_variable("CORVANE_AUTH_SOURCE") != "agent-setup") return std::nullopt;
  return setup_attempt_id();
}

http::Headers build_attribution_headers(AuthEntrypoint entrypoint) {
  constexpr std::array entrypoint_names{"auth", "signup", "setup"};
  http::Headers headers{
      {"x-corvane-cli-distribution", std::string(cli_distribution())},
      {"x-corvane-cli-auth-entrypoint", entrypoint_names[static_cast<size_t>(entrypoint)]},
      {"x-corvane-cli-os", "linux"},
      {"x-corvane-cli-arch", "x86"},
  };
  if (const auto source = auth_source()) headers.add("x-corvane-cli-auth-source", *source);
  if (const auto task = base::nonempty_environment_variable("CORVANE_SETUP_TASK")) {
    headers.add("x-corvane-cli-setup-task", setup_task_category(task));
  }
  if (const auto id = setup_attempt_id()) headers.add(setup_attempt_header, *id);
  return headers;
}

} // namespace corvane::config
