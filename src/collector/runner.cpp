#include "collector/runner.h"

#include "base/staged_file.h"
#include "base/text.h"
#include "base/url.h"
#include "config/http_clients.h"
#include "core/child_environment.h"
#include "core/output.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;

constexpr size_t download_size_limit = 1'048'576;

void hand_over_secret(base::Descriptor pipe, std::string_view secret) {
  try {
    base::write_all(pipe.get(), fmt::format("{}\n", secret));
  } catch (const base::SystemError&) {
    // The command ended without reading, and its status says more than a broken pipe does.
  }
}

base::ExitStatus run_to_end(const Words& words, std::optional<std::string_view> secret) {
  base::ProcessOptions options = installer_process(words);
  options.output = base::Stream::our_stderr;
  if (secret) options.input = base::Stream::pipe;
  base::Child child(options);
  if (secret) hand_over_secret(std::move(child.input), *secret);
  return child.wait();
}

void run_installer_command(const Words& sudo, const Words& command,
                           std::optional<std::string_view> secret) {
  const Words words = with_prefix(sudo, command);
  const std::string display = base::join(words, " ");
  core::with_code({ErrorCategory::application, "collector_install_failed"}, [&] {
    const base::ExitStatus status = base::with_context(fmt::format("could not run `{}`", display),
                                                       [&] { return run_to_end(words, secret); });
    if (status.succeeded()) return;
    throw base::Error(
        "`{}` failed ({}); fix the problem it reported and run the same command again", display,
        status.to_string());
  });
}

std::string download(const std::string& url) {
  const std::string shown = base::hide_url_credentials(url);
  const std::string attempt = "could not download " + shown;
  const http::Client client = config::http_client_with_timeout();
  http::Response response =
      base::with_context(attempt, [&] { return client.send({.url = base::Url::parse(url)}); });
  if (!response.is_success()) {
    throw base::Error("{} answered HTTP {}; check --repo-url, or that the repository is published",
                      shown, response.status());
  }
  return base::with_context(attempt,
                            [&] { return response.read_bounded_body(download_size_limit); });
}

void fetch_into_place(const Words& sudo, const InstallStep& step) {
  const base::StagedFile file =
      core::with_code({ErrorCategory::transport, "collector_download_failed"}, [&] {
        const std::string bytes = download(step.url);
        return base::with_context("could not stage " + base::hide_url_credentials(step.url),
                                  [&] { return base::StagedFile("corvane-download-", "", bytes); });
      });
  run_installer_command(sudo, {"install", "-m", "0644", file.path(), step.path}, std::nullopt);
}

} // namespace

base::ProcessOptions installer_process(const Words& words) {
  base::ProcessOptions options{
      .program = words.front(),
      .arguments = {words.begin() + 1, words.end()},
      .environment = core::environment_without_credentials(),
      .input = base::Stream::null,
  };
  options.environment.erase(enrollment_token_variable);
  return options;
}

void announce_step(const InstallPlan& plan, std::string_view text) {
  if (plan.human) core::print_stderr_line("→ " + core::terminal_safe(text).text);
}

void run_install_step(const InstallPlan& plan, const InstallStep& step,
                      std::optional<std::string_view> secret) {
  announce_step(plan, install_step_text(step, plan.sudo));
  if (step.action == InstallStep::Action::fetch) return fetch_into_place(plan.sudo, step);
  run_installer_command(plan.sudo, step.command, secret);
}

void run_install_steps(const InstallPlan& plan) {
  for (const InstallStep& step : plan.steps) run_install_step(plan, step);
}

} // namespace corvane::collector
