#pragma once

#include "mcp/transport.h"

namespace corvane::mcp {

struct McpDeadlines {
  base::Duration initialization = std::chrono::seconds(30); ///< also for each page of tools
  base::Duration call = std::chrono::seconds(120);
  base::Duration shutdown = std::chrono::seconds(5);
};

inline std::string mcp_endpoint_url(std::string_view origin) {
  return std::string(origin) + "/mcp";
}

/// A session with the platform's MCP server, ended on destruction. Failures carry `mcp_*` codes,
/// and no request is ever repeated.
class McpClient {
public:
  McpClient(std::string_view origin, std::string credential, McpDeadlines deadlines = {});
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;
  ~McpClient() { close_quietly(); }

  /// Every page, in the server's order. Each record has a text `name` and an object `inputSchema`.
  json::Array list_tools();

  /// The result object as it came; a tool that reports failure has still been called.
  json::Value call_tool(std::string_view name, json::Object arguments);

  /// Ends the session now, and fails when that takes too long.
  void shutdown();

private:
  void initialize(base::Deadline deadline);
  json::Value request(std::string_view method, json::Value parameters, base::Duration limit);
  void close_quietly() noexcept;

  Transport transport_;
  McpDeadlines deadlines_;
  int64_t next_id_ = 0;
};

} // namespace corvane::mcp
