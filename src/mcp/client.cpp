#include "mcp/client.h"

#include "config/build_settings.h"
#include "mcp/round_trip.h"
#include "json/codec.h"

#include <set>

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

constexpr std::array protocol_versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr int page_limit = 100;

[[noreturn]] void fail_deadline(std::string_view phase, base::Duration limit) {
  core::fail({ErrorCategory::transport, "mcp_timeout"}, "MCP {} exceeded its {} ms deadline", phase,
             limit.count());
}

ErrorCategory category_of(const base::Error& error) {
  if (const auto* failure = dynamic_cast<const McpTransportFailure*>(&error))
    return failure->category;
  return dynamic_cast<const ProtocolError*>(&error) != nullptr ? ErrorCategory::server
                                                               : ErrorCategory::transport;
}

/// A failed initialization, by the category of what made it fail.
core::Classification initialization_failure(ErrorCategory category) {
  using enum ErrorCategory;
  switch (category) {
  case authentication: return {authentication, "mcp_authentication_required"};
  case permission: return {permission, "mcp_permission_denied"};
  case capability: return {capability, "mcp_protocol_unavailable"};
  case transport: return {transport, "mcp_transport_failed"};
  case application: return {application, "mcp_initialize_failed"};
  case usage: return {usage, "mcp_initialize_failed"};
  default: return {server, "mcp_initialize_failed"};
  }
}

/// A failed request, by the category of what made it fail.
core::Classification request_failure(ErrorCategory category) {
  using enum ErrorCategory;
  switch (category) {
  case application: return {application, "mcp_application_failed"};
  case usage: return {usage, "mcp_input_too_large"};
  case authentication: return {authentication, "mcp_authentication_required"};
  case permission: return {permission, "mcp_permission_denied"};
  case capability: return {capability, "mcp_capability_unavailable"};
  case transport: return {transport, "mcp_transport_failed"};
  default: return {server, "mcp_request_failed"};
  }
}

std::string describe_failed_initialization(const base::Error& error) {
  if (category_of(error) == ErrorCategory::authentication) {
    return "MCP authentication is required or the supplied credential was rejected";
  }
  const auto* protocol = dynamic_cast<const ProtocolError*>(&error);
  if (protocol == nullptr)
    return fmt::format("Send message error {}, when initializing", error.chain());
  switch (protocol->kind) {
  case ProtocolError::Kind::error_answer: return "JSON-RPC error: " + error.chain();
  case ProtocolError::Kind::foreign_result:
    return "conflict initialized response id: expected 0, got " + error.chain();
  case ProtocolError::Kind::foreign_error:
    return "uncorrelated error response: expected id 0, error response carried " + error.chain();
  case ProtocolError::Kind::not_an_answer: break;
  }
  return "expect initialized response, but received: " + error.chain();
}

std::string describe_failed_request(const base::Error& error) {
  const auto* protocol = dynamic_cast<const ProtocolError*>(&error);
  if (protocol == nullptr) return "Transport send error: " + error.chain();
  return protocol->kind == ProtocolError::Kind::error_answer ? "Mcp error: " + error.chain()
                                                             : "Unexpected response type";
}

[[noreturn]] void fail_result_type(std::string_view method) {
  core::fail({ErrorCategory::server, "mcp_request_failed"},
             "MCP {} failed: Unexpected response type", method);
}

bool is_tool_page(const json::Value& page) {
  const auto is_tool = [](const json::Value& tool) {
    return tool["name"].if_string() != nullptr && tool["inputSchema"].if_object() != nullptr;
  };
  const json::Array* tools = page["tools"].if_array();
  return tools != nullptr && std::ranges::all_of(*tools, is_tool) &&
         (page["nextCursor"].is_null() || page["nextCursor"].if_string() != nullptr);
}

} // namespace

McpClient::McpClient(std::string_view origin, std::string credential, McpDeadlines deadlines)
    : transport_(mcp_endpoint_url(origin), std::move(credential)), deadlines_(deadlines) {
  const auto deadline = base::Deadline::after(deadlines_.initialization);
  try {
    initialize(deadline);
  } catch (const base::Error& error) {
    const bool timed_out = deadline.expired();
    close_quietly();
    if (dynamic_cast<const core::CommandFailure*>(&error) != nullptr) throw;
    if (timed_out) fail_deadline("initialization", deadlines_.initialization);
    const ErrorCategory category = category_of(error);
    core::fail(initialization_failure(category), describe_failed_initialization(error));
  }
}

json::Array McpClient::list_tools() {
  json::Array tools;
  std::set<std::string> cursors;
  json::Value parameters;
  size_t total_size = 0;
  for (int pages = 1;; ++pages) {
    json::Value page = request("tools/list", parameters, deadlines_.initialization);
    if (!is_tool_page(page)) fail_result_type("tools/list");
    const std::string* cursor = page["nextCursor"].if_string();
    total_size += json::to_text(page["tools"]).size() + (cursor != nullptr ? cursor->size() : 0);
    if (total_size > message_size_limit) {
      core::fail({ErrorCategory::server, "mcp_discovery_limit"},
                 "MCP tools/list exceeded the {}-byte cumulative metadata limit",
                 message_size_limit);
    }
    std::ranges::move(*page.find("tools")->if_array(), std::back_inserter(tools));

    if (cursor == nullptr) return tools;
    if (pages == page_limit)
      core::fail({ErrorCategory::server, "mcp_pagination_limit"},
                 "MCP tools/list exceeded {} pages", page_limit);
    if (!cursors.insert(*cursor).second) {
      core::fail({ErrorCategory::server, "mcp_pagination_loop"},
                 "MCP tools/list repeated a pagination cursor");
    }
    parameters = json::Object{{"cursor", *cursor}};
  }
}

json::Value McpClient::call_tool(std::string_view name, json::Object arguments) {
  json::Object parameters{{"name", name}};
  parameters.set("arguments", std::move(arguments));
  return request("tools/call", std::move(parameters), deadlines_.call);
}

void McpClient::shutdown() {
  const auto deadline = base::Deadline::after(deadlines_.shutdown);
  try {
    transport_.delete_session(deadline);
  } catch (const base::Error&) {
    if (deadline.expired()) fail_deadline("shutdown", deadlines_.shutdown);
  }
}

void McpClient::initialize(base::Deadline deadline) {
  const json::Object offer{
      {"capabilities", json::Object()},
      {"clientInfo", json::Object{{"name", "corvane-cli"}, {"version", config::build::version}}},
      {"protocolVersion", protocol_versions.front()},
  };
  const json::Value result = round_trip(transport_, next_id_++, "initialize", offer, deadline);
  const std::string* version = result["protocolVersion"].if_string();
  if (version == nullptr) {
    core::fail({ErrorCategory::server, "mcp_initialize_failed"},
               "expect initialized result, but received: {}", json::to_text(result));
  }
  if (std::ranges::count(protocol_versions, *version) == 0) {
    core::fail({ErrorCategory::capability, "mcp_protocol_unavailable"},
               "no compatible protocol version (client: {}, server: {})", protocol_versions.front(),
               *version);
  }
  transport_.set_protocol_version(*version);
  notify(transport_, {{"method", "notifications/initialized"}}, deadline);
}

json::Value McpClient::request(std::string_view method, json::Value parameters,
                               base::Duration limit) {
  const auto deadline = base::Deadline::after(limit);
  json::Value result;
  try {
    result = round_trip(transport_, next_id_++, method, std::move(parameters), deadline);
  } catch (const base::Error& error) {
    if (deadline.expired()) fail_deadline(method, limit);
    const ErrorCategory category = category_of(error);
    core::fail(request_failure(category), "MCP {} failed: {}", method,
               describe_failed_request(error));
  }
  if (result.if_object() == nullptr) fail_result_type(method);
  return result;
}

void McpClient::close_quietly() noexcept {
  try {
    shutdown();
  } catch (const std::exception&) {
    // The work's own outcome is what counts; the server forgets the session by itself.
  }
}

} // namespace corvane::mcp
