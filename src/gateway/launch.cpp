#include "gateway/launch.h"

#include "agents/discovery.h"
#include "base/staged_file.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/output.h"

namespace corvane::gateway {

namespace {

constexpr std::string_view inherited_variables =
    "PATH HOME USER LOGNAME SHELL TERM COLORTERM LANG TMPDIR TEMP TMP XDG_CONFIG_HOME "
    "XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME CODEX_HOME CODEX_CORVANE_CONFIG_FILE "
    "CLAUDE_CONFIG_DIR COPILOT_HOME NO_COLOR FORCE_COLOR SSL_CERT_FILE SSL_CERT_DIR SYSTEMROOT "
    "WINDIR COMSPEC PATHEXT APPDATA LOCALAPPDATA USERPROFILE HOMEDRIVE HOMEPATH";

/// An agent's process, and the settings file that has to exist while it runs.
struct AgentCommand {
  base::ProcessOptions process;
  std::optional<base::StagedFile> settings = {};
};

agents::CodingAgent coding_agent_of(GatewayAgent agent) {
  if (agent == GatewayAgent::codex) return agents::CodingAgent::codex;
  return agent == GatewayAgent::claude ? agents::CodingAgent::claude : agents::CodingAgent::copilot;
}

void check_arguments(const LaunchOptions& options) {
  if (options.agent == GatewayAgent::copilot && base::trim(options.model.value_or("")).empty()) {
    throw base::Error("GitHub Copilot Gateway launch requires a non-empty `--model <MODEL>` "
                      "because its BYOK interface has no default model");
  }
  const auto names_settings = [](const std::string& word) {
    return word == "--settings" || word.starts_with("--settings=");
  };
  const auto& words = options.arguments;
  if (options.agent == GatewayAgent::claude &&
      std::any_of(words.begin(), std::ranges::find(words, "--"), names_settings)) {
    throw base::Error("Claude proxy launch manages `--settings` for temporary routing; put "
                      "unrelated settings in your normal Claude settings files");
  }
}

/// Discovery gives only the canonical paths of regular files.
std::string find_executable(agents::CodingAgent agent) {
  const auto found = agents::discover_coding_agents(agent);
  if (found.empty()) {
    throw base::Error("{} is not installed or no supported executable was found",
                      agents::display_name(agent));
  }
  return found.front().executable;
}

base::Environment inherited_environment() {
  const auto allowed = base::split(inherited_variables, ' ');
  base::Environment environment = base::current_environment();
  std::erase_if(environment, [&](const auto& variable) {
    return !variable.first.starts_with("LC_") && std::ranges::count(allowed, variable.first) == 0;
  });
  return environment;
}

const std::string& stage_settings(AgentCommand& command, std::string_view owner,
                                  std::string_view text) {
  const auto failure = [&](const base::SystemError& error, std::string_view step) {
    return base::SystemError(
        error.number(), fmt::format("failed to {} temporary {} provider settings", step, owner));
  };
  try {
    return command.settings.emplace("corvane-provider-", ".json", text).path();
  } catch (const base::StagedFile::WriteError& error) {
    throw failure(error, "prepare");
  } catch (const base::SystemError& error) {
    throw failure(error, "create");
  }
}

void route_codex(AgentCommand& command, const GatewayProxyHandle& proxy,
                 const std::optional<std::string>& model) {
  const std::string url = proxy.base_url() + "/proxy/openai";
  base::Environment& environment = command.process.environment;
  environment["OPENAI_BASE_URL"] = url;
  environment["OPENAI_API_KEY"] = proxy.local_token;
  environment["CORVANE_PROXY_TOKEN"] = proxy.local_token;

  std::vector<std::string> overrides{
      "-c", R"(model_provider="corvane_proxy")",
      "-c", R"(model_providers.corvane_proxy.name="Corvane Gateway proxy")",
      "-c", fmt::format(R"(model_providers.corvane_proxy.base_url="{}")", url),
      "-c", R"(model_providers.corvane_proxy.wire_api="responses")",
      "-c", R"(model_providers.corvane_proxy.env_key="CORVANE_PROXY_TOKEN")",
  };
  if (model) {
    environment["OPENAI_MODEL"] = *model;
    overrides.insert(overrides.end(), {"--model", *model});
  }
  auto& words = command.process.arguments;
  words.insert(std::ranges::find(words, "--"), overrides.begin(), overrides.end());
}

void route_claude(AgentCommand& command, const GatewayProxyHandle& proxy,
                  const std::optional<std::string>& model) {
  const std::string url = proxy.base_url() + "/proxy/anthropic";
  base::Environment& environment = command.process.environment;
  environment["ANTHROPIC_BASE_URL"] = url;
  environment["ANTHROPIC_AUTH_TOKEN"] = proxy.local_token;
  if (model) environment["ANTHROPIC_MODEL"] = *model;

  // The user's settings files win over the environment, and only `--settings` wins over them.
  const json::Object provider{
      {"ANTHROPIC_BASE_URL", url},     {"ANTHROPIC_AUTH_TOKEN", proxy.local_token},
      {"ANTHROPIC_API_KEY", ""},       {"CLAUDE_CODE_USE_BEDROCK", "0"},
      {"CLAUDE_CODE_USE_VERTEX", "0"}, {"CLAUDE_CODE_USE_FOUNDRY", "0"},
  };
  const std::string settings = json::to_text(json::Object{{"env", provider}});
  auto& words = command.process.arguments;
  words.insert(words.begin(), {"--settings", stage_settings(command, "Claude", settings)});
}

void route_copilot(AgentCommand& command, const GatewayProxyHandle& proxy,
                   const std::string& model) {
  constexpr std::string_view no_other_providers = "{\"providers\":{},\"models\":{}}\n";
  base::Environment& environment = command.process.environment;
  environment["COPILOT_PROVIDERS_CONFIG"] =
      stage_settings(command, "GitHub Copilot", no_other_providers);
  environment["COPILOT_PROVIDER_BASE_URL"] = proxy.base_url() + "/proxy/openai";
  environment["COPILOT_PROVIDER_TYPE"] = "openai";
  environment["COPILOT_PROVIDER_API_KEY"] = proxy.local_token;
  environment["COPILOT_PROVIDER_WIRE_API"] = "responses";
  environment["COPILOT_MODEL"] = model;
}

} // namespace

base::ExitStatus launch_through_proxy(const LaunchOptions& options) {
  check_arguments(options);
  const agents::CodingAgent agent = coding_agent_of(options.agent);
  AgentCommand command{{find_executable(agent), options.arguments, inherited_environment()}};

  GatewayProxyHandle proxy = start_gateway_proxy(options.proxy);
  switch (options.agent) {
  case GatewayAgent::codex: route_codex(command, proxy, options.model); break;
  case GatewayAgent::claude: route_claude(command, proxy, options.model); break;
  case GatewayAgent::copilot: route_copilot(command, proxy, *options.model); break;
  }
  core::print_stdout_line(fmt::format("Routing {} through Corvane while this process is running.",
                                      agents::display_name(agent)));

  base::Child child = base::with_context("failed to start the coding agent",
                                         [&] { return base::Child(command.process); });
  base::raise_descriptor_limit(); // only now, so that the agent has the limit that the user set
  const base::ExitStatus status = child.wait();
  cleanup_gateway_proxy(proxy);
  return status;
}

} // namespace corvane::gateway
