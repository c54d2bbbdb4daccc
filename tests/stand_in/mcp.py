"""The hosted MCP server."""

import json
import secrets
import sqlite3

from . import telemetry
from .server import Response

EVENT_STREAM = {"Content-Type": "text/event-stream"}


def structured(data):
    return {
        "content": [],
        "structuredContent": data if isinstance(data, dict) else {"result": data},
    }


def reply(message, result):
    return {"jsonrpc": "2.0", "id": message["id"], "result": result}


def event(message):
    return f"data: {json.dumps(message)}\n\n"


def install(platform):
    platform.mcp = McpServer(platform)


class McpServer:
    def __init__(self, platform):
        self.platform = platform
        self.tools = {}  # records by name
        self.sessions = set()
        self._functions = {}
        platform.route("POST", "/mcp", self.receive)
        platform.route("DELETE", "/mcp", self.end_session)

        window = "project start_timestamp end_timestamp"
        self.add_tool("query_run", self.run_query, f"query {window}", "Run read-only SQL")
        self.add_tool(
            "query_find_exceptions_in_file",
            self.find_exceptions,
            f"filepath {window}",
            "Find exceptions",
        )
        self.add_tool(
            "query_schema_reference", structured(telemetry.SCHEMA), "", "Describe the tables"
        )
        self.add_tool("project_list", self.list_projects, "", "List the readable projects")
        self.add_tool("token_info", self.describe_token, "", "Describe the credential")
        self.add_tool(
            "project_corvane_link", self.link, "trace_id project handoff", "Link to a trace"
        )
        self.add_tool(
            "project_corvane_ui_link",
            self.link,
            "project query since until handoff",
            "Link to a project",
        )

    def add_tool(self, name, result, properties="", description=None, read_only=True):
        """`result` is the tool's result, or a function of its arguments that gives it."""
        schema = {
            "type": "object",
            "properties": {name: {"type": "string"} for name in properties.split()},
        }
        self.tools[name] = {
            "name": name,
            "inputSchema": schema,
            "annotations": {"readOnlyHint": read_only},
        }
        self.tools[name] |= {"description": description} if description else {}
        self._functions[name] = result if callable(result) else lambda **_: result

    def on(self, method, answer):
        """Overrides one method: `answer` is a Response, or gives one for the message."""

        def override(request):
            if request.json.get("method") == method:
                return answer(request.json) if callable(answer) else answer

        self.platform.route("POST", "/mcp", override)

    def fail_calls(self, message, code=-32000):
        """Answers every `tools/call` with a JSON-RPC error that says `message`."""
        self.on(
            "tools/call",
            lambda call: Response(
                json={
                    "jsonrpc": "2.0",
                    "id": call["id"],
                    "error": {"code": code, "message": message},
                }
            ),
        )

    @property
    def messages(self):
        return [request.json for request in self.platform.requests_to("POST", "/mcp")]

    def calls(self, name):
        """The arguments of each call of that tool."""
        calls = [
            message["params"] for message in self.messages if message.get("method") == "tools/call"
        ]
        return [call["arguments"] for call in calls if call["name"] == name]

    def receive(self, request):
        message = request.json
        if not self.platform.is_authorized(request) or request.bearer.startswith("access-"):
            return Response(401, headers={"WWW-Authenticate": "Bearer"})
        if message.get("method") == "initialize":
            self.sessions.add(session := secrets.token_hex(8))
            result = {
                "protocolVersion": "2025-06-18",
                "capabilities": {},
                "serverInfo": {"name": "stand-in"},
            }
            return Response(json=reply(message, result), headers={"Mcp-Session-Id": session})
        if request.headers["Mcp-Session-Id"] not in self.sessions:
            return Response(404)
        if message.get("method") == "tools/list":
            return Response(json=reply(message, {"tools": list(self.tools.values())}))
        if message.get("method") == "tools/call":
            result = self._functions[message["params"]["name"]](**message["params"]["arguments"])
            return Response(chunks=[event(reply(message, result))], headers=EVENT_STREAM)
        return Response(202)

    def end_session(self, request):
        self.sessions.discard(request.headers["Mcp-Session-Id"])
        return Response(204)

    def run_query(self, query, **_scope):
        try:
            return structured(telemetry.query(query))
        except sqlite3.Error as error:
            return {"isError": True, "content": [{"type": "text", "text": str(error)}]}

    def find_exceptions(self, filepath, **_scope):
        sql = "SELECT trace_id, exception_type FROM records WHERE instr(exception_stacktrace, ?)"
        return structured(telemetry.query(sql, filepath))

    def list_projects(self):
        owner = {"organization_name": self.platform.organization}
        return structured(
            [
                owner | {"project_name": project.name, "id": project.id}
                for project in self.platform.projects
            ]
        )

    def describe_token(self):
        user = {"user_name": "Ada Lovelace", "user_email": "ada@example.com"}
        return structured(
            user | {"organization_name": self.platform.organization, "scopes": ["read"]}
        )

    def link(self, project="", handoff=False, **_filter):
        url = f"{self.platform.origin}/{self.platform.organization}/{project}"
        return structured(
            {"url": url} | ({"handoff_url": f"{url}?ticket=one-time"} if handoff else {})
        )
