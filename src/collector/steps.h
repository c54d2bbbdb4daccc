#pragma once

// One step of an install, and how it is shown. A step never holds a secret; one that needs a secret
// is handed it when it runs.

#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::collector {

/// A program and its arguments.
using Words = std::vector<std::string>;

struct InstallStep {
  enum class Action {
    fetch,     ///< downloads `url` and places it at `path`
    run,       ///< runs `command`
    enroll,    ///< runs it with the enrollment token on its standard input
    configure, ///< runs it with the project write token on its standard input
  };

  Action action;
  Words command = {};
  std::string url = {};
  std::string path = {};
};

/// Passed through to the enrolment tool. The configuration tool takes `no_start` only.
struct EnrollOptions {
  std::optional<std::string> ca_file;
  bool plaintext = false;
  bool no_start = false;
};

InstallStep fetch_step(std::string url, std::string path);
InstallStep run_step(Words command);
InstallStep enroll_step(std::string_view endpoint, const EnrollOptions& options);
InstallStep configure_step(std::string_view config_path, bool no_start);

/// `command` as it is run: behind the words of `sudo`.
Words with_prefix(Words sudo, const Words& command);

/// One line, not yet terminal-safe.
std::string install_step_text(const InstallStep& step, const Words& sudo);
json::Object install_step_json(const InstallStep& step, const Words& sudo);

/// The service that the enrolment tool sets up, and the one that the configuration tool does.
constexpr std::string_view supervisor_service = "marlwick-opamp-supervisor.service";
constexpr std::string_view unmanaged_service = "marlwick-otelcol.service";

/// What to do next with the service.
std::string service_hint(std::string_view service, bool no_start);

} // namespace corvane::collector
