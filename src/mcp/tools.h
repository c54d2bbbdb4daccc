#pragma once

// Tool records, as `McpClient::list_tools` gives them.

#include "json/value.h"

namespace corvane::mcp {

/// The first tool of that name. Fails with `mcp_tool_not_found`.
const json::Value& find_tool(const json::Array& tools, std::string_view name);

/// Those whose name, title or description contains `query`, whatever its case.
json::Array search_tools(json::Array tools, std::string_view query);

/// None when the tool does not say.
std::optional<bool> read_only_hint(const json::Value& tool);

bool takes_project(const json::Value& tool);

// For people.
std::string render_tool_catalogue(json::Array tools);
std::string render_tool_info(const json::Value& tool);

} // namespace corvane::mcp
