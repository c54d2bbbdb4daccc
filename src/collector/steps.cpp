#include "collector/steps.h"

#include "base/text.h"
#include "base/url.h"
#include "json/record.h"

namespace corvane::collector {

using Action = InstallStep::Action;

JSON_ENUM(Action, "fetch", "run", "enroll", "configure");

namespace {

std::optional<std::string_view> secret_label(Action action) {
  if (action == Action::enroll) return "enrollment token";
  if (action == Action::configure) return "project write token";
  return std::nullopt;
}

} // namespace

InstallStep fetch_step(std::string url, std::string path) {
  return {.action = Action::fetch, .url = std::move(url), .path = std::move(path)};
}

InstallStep run_step(Words command) { return {Action::run, std::move(command)}; }

InstallStep enroll_step(std::string_view endpoint, const EnrollOptions& options) {
  Words command{"marlwick-opamp-enroll", "--endpoint", std::string(endpoint)};
  if (options.ca_file) command.insert(command.end(), {"--ca-file", *options.ca_file});
  if (options.plaintext) command.emplace_back("--plaintext");
  if (options.no_start) command.emplace_back("--no-start");
  return {Action::enroll, std::move(command)};
}

InstallStep configure_step(std::string_view config_path, bool no_start) {
  Words command{"marlwick-otelcol-configure", "--config", std::string(config_path)};
  if (no_start) command.emplace_back("--no-start");
  return {Action::configure, std::move(command)};
}

Words with_prefix(Words sudo, const Words& command) {
  sudo.insert(sudo.end(), command.begin(), command.end());
  return sudo;
}

std::string install_step_text(const InstallStep& step, const Words& sudo) {
  if (step.action == Action::fetch) {
    return fmt::format("download {} to {}", base::hide_url_credentials(step.url), step.path);
  }
  std::string text = base::join(with_prefix(sudo, step.command), " ");
  if (const auto secret = secret_label(step.action)) {
    text += fmt::format(" ({} on standard input)", *secret);
  }
  return text;
}

json::Object install_step_json(const InstallStep& step, const Words& sudo) {
  const std::string_view action = json::name_of(step.action);
  if (step.action == Action::fetch) {
    return {{"action", action}, {"path", step.path}, {"url", base::hide_url_credentials(step.url)}};
  }
  json::Object object{{"action", action}, {"command", with_prefix(sudo, step.command)}};
  if (const auto secret = secret_label(step.action)) object.set("stdin", *secret);
  return object;
}

std::string service_hint(std::string_view service, bool no_start) {
  return no_start ? fmt::format("Start it with: sudo systemctl enable --now {}", service)
                  : fmt::format("Follow its logs with: sudo journalctl -u {} -f", service);
}

} // namespace corvane::collector
