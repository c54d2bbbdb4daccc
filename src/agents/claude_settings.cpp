#include "agents/claude_settings.h"

#include "json/codec.h"

namespace corvane::agents {

json::Value parse_claude_settings(std::string_view text) {
  return base::with_context("Claude settings.json is not valid JSON",
                            [&] { return json::parse(text); });
}

std::string claude_settings_text(const json::Object& settings) {
  return json::to_text(settings, {.indented = true}) + '\n';
}

json::Object* claude_env_of(json::Object& settings) {
  if (json::Value* env = settings.find("env")) return env->if_object();
  return settings.set("env", json::Object()).if_object();
}

void remove_from_claude_env(json::Object& settings, std::string_view name) {
  json::Object* env = claude_env_of(settings);
  if (!env) return;
  env->remove(name);
  if (env->empty()) settings.remove("env");
}

} // namespace corvane::agents
