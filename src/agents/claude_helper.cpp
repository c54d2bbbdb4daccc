#include "agents/claude_helper.h"

#include "base/executables.h"
#include "base/path.h"
#include "base/process.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/binding.h"

namespace corvane::agents {

namespace {

std::string shell_quote_helper_path(std::string_view path) {
  if (!base::is_utf8(path)) throw base::Error("telemetry helper path is not valid UTF-8");
  base::for_each_character(path, [](char32_t character, std::string_view) {
    if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) {
      throw base::Error("telemetry helper paths must not contain control characters");
    }
  });
  return base::shell_quote(path);
}

project::CredentialsFile load_credentials(const std::string& data_dir) {
  try {
    return project::load_credentials_file(data_dir);
  } catch (const base::Error&) {
    throw base::Error("could not load the configured SDK write credential; restore the project "
                      "file or run `corvane init`");
  }
}

json::Object effective_environment() {
  std::vector<json::Member> variables;
  for (const auto& [name, value] : base::current_environment()) {
    variables.push_back({base::to_utf8_lossy(name), value});
  }
  return json::Object(std::move(variables));
}

void check_exporter(const json::Object& environment, std::string_view destination) {
  const json::Value* endpoint = environment.find("OTEL_EXPORTER_OTLP_ENDPOINT");
  if (!endpoint || endpoint->text() != destination) {
    throw base::Error(
        "effective Claude OTLP endpoint is missing or differs from the configured destination; no "
        "credential was supplied. Remove endpoint overrides and restart Claude Code");
  }
  if (const auto overrides = otlp_override_names(environment); !overrides.empty()) {
    throw base::Error("effective Claude OTLP settings contain overrides ({}); no credential was "
                      "supplied. Remove endpoint/header overrides and restart Claude Code",
                      base::join(overrides, ", "));
  }
  for (const auto& [name, expected] : claude_exporter_variables) {
    if (const json::Value* value = environment.find(name); value && value->text() != expected) {
      throw base::Error("effective Claude telemetry setting {} differs from the configured value; "
                        "no credential was supplied. Remove the override and restart Claude Code",
                        name);
    }
  }
}

void check_consent(const json::Object& environment, ClaudeCaptureMode capture) {
  for (const std::string_view name : claude_content_variables) {
    const json::Value* variable = environment.find(name);
    const std::string_view value = variable ? variable->text() : "";
    if (value.empty() || value == "0" || value == "false") continue;
    if (value == "1" && capture == ClaudeCaptureMode::full) continue;
    throw base::Error(
        "effective Claude capture settings exceed the configured consent; no credential was "
        "supplied. Remove content overrides or explicitly configure --capture full");
  }
}

} // namespace

std::string telemetry_binding(const project::LocalProjectTarget& target) {
  return config::binding_digest(target.api_origin, target.organization, target.project);
}

std::string claude_helper_command(const ClaudeHelper& helper) {
  const std::string executable = shell_quote_helper_path(base::current_executable());
  return fmt::format("{} agent claude --data-dir {} headers --profile {} --capture {}", executable,
                     shell_quote_helper_path(helper.data_dir), helper.binding,
                     helper.capture == ClaudeCaptureMode::full ? "full" : "metadata-only");
}

ClaudeWriteToken load_claude_write_token(const ClaudeHelper& helper) {
  if (!base::is_absolute_path(helper.data_dir)) {
    throw base::Error("telemetry helper requires an absolute project data directory");
  }
  const project::CredentialsFile credentials = load_credentials(helper.data_dir);
  const project::LocalProjectTarget target = project::parse_project_url(credentials);
  if (telemetry_binding(target) != helper.binding) {
    throw base::Error("the SDK project changed since telemetry setup; run `corvane --beta agent "
                      "claude configure` again");
  }
  if (credentials.token.empty() || !base::is_visible_ascii(credentials.token)) {
    throw base::Error("the stored SDK write token is not valid header material; restore the "
                      "project credential or run `corvane init`");
  }
  return {credentials.token, target.api_origin};
}

json::Object claude_otlp_headers(const ClaudeHelper& helper) {
  const auto [token, destination] = load_claude_write_token(helper);
  const json::Object environment = effective_environment();
  check_exporter(environment, destination);
  check_consent(environment, helper.capture);
  return {{"Authorization", token}};
}

} // namespace corvane::agents
