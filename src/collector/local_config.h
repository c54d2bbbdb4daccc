#pragma once

// The configuration of an unmanaged collector: the user's file, or one generated for the project.

#include <string>
#include <string_view>

namespace corvane::collector {

/// The file's text, unchanged, once it is known to be one YAML document that holds a mapping. What
/// the mapping says is the collector's business. Fails with `collector_config_invalid`.
std::string read_collector_config(const std::string& path);

/// "journald" on a host that has the journal, else "filelog".
std::string_view choose_logs_receiver();

/// Sends host metrics and system logs to `endpoint`. The text holds no secret: it has the collector
/// read its token from a credential of the service.
std::string generate_collector_config(const std::string& endpoint, std::string_view logs_receiver);

} // namespace corvane::collector
