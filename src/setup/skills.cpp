#include "setup/skills.h"

#include "base/digest.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "config/http_clients.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::setup {

namespace {

struct Document {
  std::string_view path;
  std::string_view text;
};

constexpr Document documents[]{
#include "skill_documents.inc"
};

constexpr const Document* find_document(std::string_view path) {
  const auto* found = std::ranges::find(documents, path, &Document::path);
  return found == std::end(documents) ? nullptr : found;
}

consteval EmbeddedSkill skill(std::string_view name, std::string_view description) {
  const auto is_body = [name](const Document& document) {
    return document.path.starts_with(name) && document.path.substr(name.size()) == "/SKILL.md";
  };
  return {name, description, std::ranges::find_if(documents, is_body)->text};
}

constexpr std::array skills{
    skill("corvane-coding-agents",
          "Connect Claude Code or Codex itself to Corvane telemetry, or route a coding agent's "
          "model requests through Marlwick AI Gateway. Use for coding-session recording, capture "
          "policies, Gateway agent configuration, temporary proxy launches, status, or removal. "
          "Not for instrumenting an application or routing an application's model client."),
    skill("corvane-evals",
          "Run offline Python (`marlwick_evals`) or Node.js (`corvane/evals`) evaluations and "
          "review them in Corvane. Also redirect existing Braintrust `Eval()` suites. Use for eval "
          "setup, test datasets, AI scoring, agent checks, LLM judges, Braintrust migration, or "
          "Corvane Datasets & Experiments. Not for live traffic or infrastructure monitoring."),
    skill("corvane-frontend",
          "Set up and troubleshoot Marlwick Corvane frontend observability and session replays in "
          "JavaScript/TypeScript browser applications. Use for browser errors, RUM, Web Vitals, "
          "replay recording, privacy controls, or reducing browser telemetry volume. Supports "
          "browser entrypoints, React/Vite, and the client side of Next.js; use "
          "corvane-instrumentation for server-side telemetry."),
    skill("corvane-gateway",
          "Configure an application's model calls to use the Marlwick AI Gateway. Use when the "
          "user asks to route application inference through Gateway, connect a Gateway key, or add "
          "a Gateway provider snippet. This does not configure or instrument coding agents."),
    skill("corvane-infrastructure",
          "Monitor hosts, Docker containers, Kubernetes clusters, database/queue/cache servers, "
          "and cloud-provider metrics with Marlwick Corvane — no application code required. Use "
          "this skill whenever the user asks to \"monitor my host/server/VM\", \"monitor my Docker "
          "containers\", \"monitor my Kubernetes cluster\", \"send infrastructure metrics to "
          "Corvane\", \"watch my database/Postgres/Redis/MongoDB/Kafka\", \"collect cloud "
          "metrics\" (AWS/GCP), or mentions the OpenTelemetry Collector in the context of Corvane. "
          "This is infrastructure only — for instrumenting APPLICATION CODE (traces, logs, "
          "AI/agent spans) use the corvane-instrumentation skill instead."),
    skill("corvane-instrumentation",
          "Add Marlwick Corvane observability to application code — traces, logs, metrics, and "
          "AI/agent spans. Use when the user asks to add or configure Corvane, observability, "
          "tracing, logging, or monitoring; maximize useful telemetry; or understand what an app "
          "is doing. Supports Python, JavaScript/TypeScript, Rust, and major AI agent frameworks. "
          "For browser RUM/errors/session replay use `corvane-frontend`; for infrastructure-only "
          "monitoring use `corvane-infrastructure`; for evaluations use `corvane-evals`."),
    skill("corvane-query",
          "Query and analyze Corvane telemetry data — traces, logs, spans, metrics, summaries, and "
          "SQL results. Use this skill when the user asks to \"query corvane\", \"search traces\", "
          "\"find logs\", \"query data\", \"search spans\", \"look up errors in corvane\", \"get "
          "metrics from corvane\", \"analyze telemetry\", \"summarize errors\", \"find root "
          "cause\", or add Corvane querying capabilities to code. Do not use this skill for direct "
          "Corvane UI, browser, live-view, Explore-page, or link-opening requests; use corvane-ui "
          "instead. If \"show\" or \"view\" wording is ambiguous, ask whether the user wants a UI "
          "view or query analysis."),
    skill("corvane-setup",
          "Entry point for Marlwick Corvane — an observability, monitoring, and evals platform. "
          "Use this skill when the user asks to \"set up Corvane\", \"add Corvane to my project\", "
          "\"get me set up properly with Corvane\", \"send as much data as would be useful\", "
          "mentions Corvane without a specific scope, or their request spans more than one of "
          "instrumenting application code / monitoring infrastructure / evaluating AI behavior. If "
          "the request is clearly scoped to exactly one of those, read that bundled skill directly "
          "instead of this one — this skill exists to route, not to duplicate their content."),
    skill("corvane-ui",
          "Open or return Corvane project, live-view, trace, and Explore links through this CLI. "
          "Use for browser or link requests; telemetry analysis belongs to `corvane-query`. "
          "Clarify when the requested presentation is ambiguous."),
};

/// A skill links its own references, and all but the Gateway's link the one on authentication.
/// Instrumentation also links those of the frontend.
bool links_to(std::string_view skill, std::string_view path) {
  const auto belongs_to = [path](std::string_view owner) {
    return path.starts_with(fmt::format("{}/references/", owner));
  };
  return belongs_to(skill) ||
         (path == "corvane-instrumentation/references/auth.md" && skill != "corvane-gateway") ||
         (skill == "corvane-instrumentation" && belongs_to("corvane-frontend"));
}

} // namespace

std::span<const EmbeddedSkill> embedded_skills() { return skills; }

const EmbeddedSkill& find_embedded_skill(std::string_view name) {
  const auto* found = std::ranges::find(skills, name, &EmbeddedSkill::name);
  if (found != skills.end()) return *found;
  core::fail({core::ErrorCategory::usage, "skill_unknown"},
             "unknown Corvane skill `{}`; run `corvane skill list` to see available skills", name);
}

EmbeddedReference find_skill_reference(std::string_view skill, std::string_view path) {
  const std::string_view name = find_embedded_skill(skill).name;
  const Document* document = find_document(path);
  if (document != nullptr && links_to(name, path)) return {name, document->path, document->text};
  core::fail({core::ErrorCategory::usage, "skill_reference_unknown"},
             "`{0}` is not a linked reference for `{1}`; use a root-relative path shown in "
             "`corvane skill prompt {1}`",
             path, skill);
}

std::string format_skill_handoff(std::string_view name, std::string_view body) {
  return fmt::format(
      "# Corvane CLI skill handoff\n\nStart with `# Skill: {0}` below and complete only the "
      "requested task. This initial document is complete for the common path. Links name immutable "
      "references embedded in this executable, never project or temporary files. Read a needed "
      "link with the exact CLI: `corvane skill read {0} <root-relative-link-path> --no-input "
      "--output json`, then parse `data.contents`; do not load every reference. Use the exact CLI "
      "supplied in `CORVANE_SETUP_CLI` when set, otherwise keep using the exact versioned CLI path "
      "named by the setup handoff. Never substitute an SDK CLI or public replacement skill.\n\n{1}",
      name, body);
}

SkillEntry skill_entry(const EmbeddedSkill& skill) {
  return {
      .name = std::string(skill.name),
      .type = SkillType::skill_md,
      .description = std::string(skill.description),
      .url = fmt::format("bundled:corvane-cli/{}/{}", config::build::version, skill.name),
      .digest = "sha256:" + base::sha256_hex(format_skill_handoff(skill.name, skill.body)),
      .source = "embedded",
      .cli_version = std::string(config::build::version),
  };
}

SetupGuide bundled_setup_guide() {
  const std::string_view body = find_embedded_skill("corvane-setup").body;
  return {base::sha256_hex(body), body};
}

SetupGuide fetch_setup_guide() {
  constexpr size_t size_limit = 262'144;
  const auto url =
      fmt::format("{}/.well-known/agent-skills/corvane-setup/SKILL.md", config::build::web_site);
  try {
    config::http_client_with_timeout(std::chrono::seconds(3))
        .send({.url = base::Url::parse(url)})
        .read_bounded_body(size_limit);
  } catch (const base::Error&) {
    // Setting up must work offline.
  }
  return bundled_setup_guide();
}

} // namespace corvane::setup
