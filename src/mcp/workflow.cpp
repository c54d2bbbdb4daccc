#include "mcp/workflow.h"

#include "base/unicode.h"
#include "mcp/results.h"
#include "mcp/tools.h"

namespace corvane::mcp {

namespace {

std::optional<std::string> fault_in_shape(const json::Value& schema) {
  if (schema.find("properties") != nullptr && schema["properties"].if_object() == nullptr)
    return "inputSchema.properties is not an object";
  if (schema.find("required") != nullptr && schema["required"].if_array() == nullptr)
    return "inputSchema.required is not an array";
  if (schema["type"] != "object") return "inputSchema.type is not `object`";
  for (const json::Value& name : schema["required"].elements()) {
    if (name.if_string() == nullptr) return "inputSchema.required contains a non-string property";
  }
  return std::nullopt;
}

std::optional<std::string> contract_breach(const json::Value& record, const WorkflowTool& tool,
                                           const json::Object& arguments) {
  const json::Value& schema = record["inputSchema"];
  if (auto fault = fault_in_shape(schema)) return fault;
  for (const std::string_view property : base::split_at_white_space(tool.properties)) {
    if (schema["properties"].find(property) != nullptr) continue;
    return fmt::format("does not expose the `{}` property used by this CLI workflow", property);
  }
  for (const json::Member& argument : arguments) {
    if (schema["properties"].find(argument.key) != nullptr) continue;
    return fmt::format("does not expose the `{}` argument sent by this CLI workflow", argument.key);
  }
  for (const json::Value& name : schema["required"].elements()) {
    if (!arguments.contains(name.text()))
      return fmt::format("requires the unsupported `{}` argument", name.text());
  }
  if (read_only_hint(record) == true) return std::nullopt;
  return "does not affirm readOnlyHint=true for this read-only CLI workflow";
}

} // namespace

json::Value WorkflowSession::call(const WorkflowTool& tool, json::Object arguments) {
  if (const auto breach = contract_breach(find_tool(tools, tool.name), tool, arguments)) {
    throw core::CommandFailure(
        {{core::ErrorCategory::capability, "mcp_workflow_contract_mismatch"},
         fmt::format("MCP tool `{0}` is visible but incompatible with this curated workflow: {1}; "
                     "use `corvane mcp tools schema {0}`",
                     tool.name, *breach)});
  }
  json::Value result = client.call_tool(tool.name, std::move(arguments));
  check_tool_result_error(result, tool.name);
  return result;
}

const std::string& WorkflowSession::organization() {
  if (!organization_) organization_ = read_token_organization(call(workflow::token_info));
  return *organization_;
}

} // namespace corvane::mcp
