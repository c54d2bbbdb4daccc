#include "mcp/tools.h"

#include "base/text.h"
#include "base/unicode.h"
#include "core/command_name.h"
#include "core/errors.h"
#include "mcp/shorten.h"

#include <algorithm>

namespace corvane::mcp {

namespace {

constexpr size_t line_width = 120;
constexpr std::string_view separator = " — ";

/// A member of the tool, shortened to fit on the line after the tool's name.
std::string fit_after(std::string_view name, const json::Value& text) {
  return shorten_to_width(text.text(), line_width - base::count_characters(name) -
                                           base::count_characters(separator));
}

std::string catalogue_line(const json::Value& tool) {
  const std::string name = tool_display_name(tool["name"].text());
  std::string summary = fit_after(name, tool["description"]);
  if (summary.empty()) summary = fit_after(name, tool["title"]);
  return fmt::format("{}{}{}", name, separator, summary.empty() ? "No description." : summary);
}

std::string_view describe_safety(const json::Value& tool) {
  const auto read_only = read_only_hint(tool);
  if (!read_only) return "not declared; confirmation required";
  return *read_only ? "read-only" : "may modify state; confirmation required";
}

std::string describe_inputs(const json::Value& schema) {
  const json::Object* properties = schema["properties"].if_object();
  if (properties == nullptr || properties->empty()) return "none";
  std::vector<std::string> inputs;
  for (const json::Member& property : *properties) {
    inputs.push_back(shorten_to_width(property.key, 80) +
                     (schema["required"].lists(property.key) ? " (required)" : ""));
  }
  return shorten_at_word(base::join(inputs, ", "), 240);
}

} // namespace

const json::Value& find_tool(const json::Array& tools, std::string_view name) {
  const auto tool =
      std::ranges::find(tools, name, [](const json::Value& tool) { return tool["name"].text(); });
  if (tool != tools.end()) return *tool;
  throw core::CommandFailure(
      {{core::ErrorCategory::capability, "mcp_tool_not_found"},
       fmt::format("MCP tool `{0}` is not visible; run `corvane mcp tools search {0}`", name)});
}

json::Array search_tools(json::Array tools, std::string_view query) {
  const std::string wanted = base::to_lower(query);
  std::erase_if(tools, [&](const json::Value& tool) {
    const std::string text = fmt::format("{} {} {}", tool["name"].text(), tool["title"].text(),
                                         tool["description"].text());
    return !base::contains(base::to_lower(text), wanted);
  });
  return tools;
}

std::optional<bool> read_only_hint(const json::Value& tool) {
  return tool["annotations"]["readOnlyHint"].if_bool();
}

bool takes_project(const json::Value& tool) {
  const json::Value& type = tool["inputSchema"]["properties"]["project"]["type"];
  return type == "string" || type.lists("string");
}

std::string render_tool_catalogue(json::Array tools) {
  if (tools.empty()) return "No tools found.";
  std::ranges::stable_sort(tools, {}, [](const json::Value& tool) { return tool["name"].text(); });
  std::vector<std::string> lines;
  for (const json::Value& tool : tools) lines.push_back(catalogue_line(tool));
  return fmt::format("Tools ({})\n\n{}\n\nUse `{} mcp tools info <name>` for details or `--output "
                     "json` for complete metadata.",
                     tools.size(), base::join(lines, "\n"), core::display_command_name());
}

std::string render_tool_info(const json::Value& tool) {
  std::string text = tool_display_name(tool["name"].text());
  if (const std::string title = fit_after(text, tool["title"]); !title.empty() && title != text) {
    text.append(separator).append(title);
  }
  if (const std::string description = shorten_to_width(tool["description"].text(), 65'536);
      !description.empty()) {
    text += "\n" + description;
  }
  return fmt::format("{}\n\nSafety: {}\nInputs: {}\nSchema: corvane mcp tools schema <name>", text,
                     describe_safety(tool), describe_inputs(tool["inputSchema"]));
}

} // namespace corvane::mcp
