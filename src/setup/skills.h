#pragma once

// The instructions for coding agents. The build embeds them from skills/, so they always describe
// this very release, and nothing is read from disk or the network to serve them.

#include "json/record.h"

#include <span>
#include <string>
#include <string_view>

namespace corvane::setup {

struct EmbeddedSkill {
  std::string_view name;
  std::string_view description;
  std::string_view body;
};

struct EmbeddedReference {
  std::string_view skill;
  std::string_view path; ///< relative to skills/
  std::string_view contents;
};

enum class SkillType { skill_md };
JSON_ENUM(SkillType, "skill-md");

struct SkillEntry {
  static constexpr auto json_order = json::MemberOrder::declared;
  std::string name;
  SkillType type;
  std::string description;
  std::string url;
  std::string digest; ///< of the hand-off document
  std::string source;
  std::string cli_version;
};
JSON_RECORD(SkillEntry, name, type, description, url, digest, source, cli_version);

struct SetupGuide {
  std::string digest; ///< of the text, in hexadecimal
  std::string_view text;
};

std::span<const EmbeddedSkill> embedded_skills();

/// Fails with `skill_unknown`.
const EmbeddedSkill& find_embedded_skill(std::string_view name);

/// A document can be read only through a skill that links it. Fails with `skill_reference_unknown`.
EmbeddedReference find_skill_reference(std::string_view skill, std::string_view path);

/// The body, behind a paragraph that tells an agent how to follow its links.
std::string format_skill_handoff(std::string_view name, std::string_view body);

SkillEntry skill_entry(const EmbeddedSkill& skill);

SetupGuide bundled_setup_guide();

/// Asks the web site for its guide, but always gives the bundled one: a guide is followed to the
/// letter, so only the one that was released with this program is trusted.
SetupGuide fetch_setup_guide();

} // namespace corvane::setup
