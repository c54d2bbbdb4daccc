// An MCP server on the protocol's official SDK. It prints its origin, and a line when its session ends.
// With the argument "json" it answers in plain JSON instead of event streams.

import { randomUUID, webcrypto } from "node:crypto";
import { createServer } from "node:http";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { CallToolRequestSchema, EmptyResultSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

// The SDK calls the global Web Crypto, which Node.js 18 (Debian 12's) offers only as a module.
globalThis.crypto ??= webcrypto;

const plain = process.argv[2] === "json";
const server = new Server({ name: "sdk-server", version: "1.0.0" }, { capabilities: { tools: {} } });
const tool = (name) => ({ name, inputSchema: { type: "object" }, annotations: { readOnlyHint: true } });

server.setRequestHandler(ListToolsRequestSchema, ({ params }) =>
  params?.cursor ? { tools: [tool("echo")] } : { tools: [tool("first")], nextCursor: "more" },
);
server.setRequestHandler(CallToolRequestSchema, async ({ params }, { sendRequest }) => {
  if (!plain) await sendRequest({ method: "ping" }, EmptyResultSchema);
  return { content: [], structuredContent: params.arguments };
});

const transport = new StreamableHTTPServerTransport({
  sessionIdGenerator: randomUUID,
  enableJsonResponse: plain,
  onsessionclosed: () => console.log("closed"),
});
await server.connect(transport);
const http = createServer((request, response) => transport.handleRequest(request, response));
http.listen(0, "127.0.0.1", () => console.log(`http://127.0.0.1:${http.address().port}`));
