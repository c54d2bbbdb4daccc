#include "agents/codex_exporter_env.h"

#include "base/directory.h"
#include "base/path.h"
#include "base/text.h"
#include "base/unicode.h"

#include <fcntl.h>

namespace corvane::agents {

namespace {

constexpr std::string_view base_url_key = "CORVANE_BASE_URL";
constexpr std::string_view token_key = "CORVANE_TOKEN";
constexpr std::string_view token_id_key = "CORVANE_TOKEN_ID";
constexpr std::string_view capture_key = "CODEX_CORVANE_CONTENT_CAPTURE_MODE";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = base::split(text, '\n');
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

bool assigns(std::string_view line, std::string_view key) {
  return base::contains(line, '=') && base::trim(line.substr(0, line.find('='))) == key;
}

ExporterSettings parse_codex_exporter_env(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  const auto value_of = [&](std::string_view key) -> std::optional<std::string> {
    for (const std::string_view line : lines) {
      if (!assigns(line, key)) continue;
      return std::string(base::trim_bytes(base::trim(line.substr(line.find('=') + 1)), "\"'"));
    }
    return std::nullopt;
  };
  return {
      .base_url = value_of(base_url_key),
      .token = value_of(token_key),
      .token_id = value_of(token_id_key),
      .capture = json::from_name<CaptureMode>(value_of(capture_key).value_or("")),
  };
}

} // namespace

ExporterEnv read_codex_exporter_env(const std::string& path) {
  const auto location = AgentSettingsLocation::resolve(path, false);
  const auto text = location ? location->read() : std::nullopt;
  if (!text) return {.file = {path}};
  if (!base::is_utf8(*text)) throw base::Error("exporter config is not valid UTF-8");

  const bool is_protected =
      (base::mode_beneath(location->directory, location->file_name) & 0777) == 0600;
  return {
      .file = {path, text},
      .state =
          is_protected ? ExporterConfigState::owner_only : ExporterConfigState::unsafe_permissions,
      .settings = parse_codex_exporter_env(*text),
  };
}

std::string edit_codex_exporter_env(std::string_view existing, const ExporterSettings& settings) {
  const std::array<std::pair<std::string_view, std::string_view>, 5> owned{{
      {base_url_key, settings.base_url.value()},
      {token_key, settings.token.value()},
      {token_id_key, settings.token_id.value()},
      {"CODEX_CORVANE_MANAGED", "1"},
      {capture_key, json::name_of(settings.capture.value())},
  }};
  std::vector<std::string_view> kept = lines_of(existing);
  for (const auto& entry : owned) {
    std::erase_if(kept, [&](std::string_view line) { return assigns(line, entry.first); });
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();

  std::string text = kept.empty() ? "" : base::join(kept, "\n") + "\n\n";
  for (const auto& [key, value] : owned) text += fmt::format("{}={}\n", key, value);
  return text;
}

void protect_exporter_directory(const std::string& path) {
  if (base::file_name(path) != "config.env" ||
      base::file_name(base::parent_path(path)) != "corvane-exporter")
    return;
  base::with_context("failed to protect exporter config directory", [&] {
    const auto location = AgentSettingsLocation::resolve(path, true).value();
    // The mode cannot be changed through an O_PATH descriptor.
    const base::Descriptor directory =
        base::open_file_beneath(location.directory, ".", O_RDONLY | O_DIRECTORY);
    base::check_system_call(::fchmod(directory.get(), 0700));
  });
}

void delete_codex_exporter_env(const std::string& path) {
  base::with_context("failed to delete exporter config", [&] {
    const auto location = AgentSettingsLocation::resolve(path, false);
    if (location && base::inspect_beneath(location->directory, location->file_name)) {
      base::remove_beneath(location->directory, location->file_name);
    }
  });
}

} // namespace corvane::agents
