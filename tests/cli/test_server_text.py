"""Text that the platform sends and a command shows reaches no output with a character that could
drive a terminal, in human output or in an envelope: each path that shows such text once."""

import pytest
from stand_in import Response
from stand_in.mcp import structured
from stand_in.oauth import TOKEN
from stand_in.rest import Project

RAW = ["\x1b", "\x07", "\r", "\x08", "\x7f", "\x9b", "\u202e", "\u2066", "\u200b"]
POISON = "tainted\x1b]0;title\x07b\x1b[2Jc\rd\x08e\x7ff\x9b31mg\u202eh\u2066i\u200bj"
QUERY = "query project start_timestamp end_timestamp"


def rejected(status, member):
    return lambda platform: platform.route(
        "GET", "/api/v1/projects/", Response(status, json={member: POISON})
    )


def tool(name, result, properties=""):
    return lambda platform: platform.mcp.add_tool(name, result, properties, POISON)


def mcp_error(platform):
    platform.mcp.fail_calls(POISON)


def described_project(platform):
    platform.projects[1].description = POISON


def named_project(platform):
    platform.projects.append(Project(POISON))


def refused_exchange(platform):
    refusal = {"error": "invalid_request", "error_description": POISON, "error_uri": POISON}
    platform.route("POST", TOKEN, Response(400, json=refusal))


IDENTITY = {
    "user_name": POISON,
    "user_email": POISON,
    "organization_name": POISON,
    "scopes": [POISON],
}

# (command, who runs it, what of the platform's answer is poisoned)
CASES = {
    "api projects list, a description": (
        ["--beta", "api", "projects", "list"],
        "headless",
        described_project,
    ),
    "api projects list, a 400's detail": (
        ["--beta", "api", "projects", "list"],
        "headless",
        rejected(400, "detail"),
    ),
    "api projects list, a 503's message": (
        ["--beta", "api", "projects", "list"],
        "headless",
        rejected(503, "message"),
    ),
    "mcp tools search, a tool": (
        ["mcp", "tools", "search", "poisoned"],
        "headless",
        tool("poisoned", {}),
    ),
    "mcp tools info, a tool": (
        ["mcp", "tools", "info", "poisoned"],
        "headless",
        tool("poisoned", {}),
    ),
    "mcp call, a text content": (
        ["mcp", "call", "poisoned", "--input={}"],
        "headless",
        tool("poisoned", {"content": [{"type": "text", "text": POISON}]}),
    ),
    "mcp call, a tool's error": (
        ["mcp", "call", "poisoned", "--input={}"],
        "headless",
        tool("poisoned", {"isError": True, "structuredContent": {"message": POISON}}),
    ),
    "mcp query run, a JSON-RPC error": (["mcp", "query", "run", "SELECT 1"], "headless", mcp_error),
    "mcp query run, the columns and rows": (
        ["mcp", "query", "run", "SELECT 1"],
        "headless",
        tool(
            "query_run",
            structured({"columns": [{"name": POISON}], "rows": [{POISON: POISON}]}),
            QUERY,
        ),
    ),
    "mcp context, the identity": (
        ["mcp", "context"],
        "headless",
        tool("token_info", structured(IDENTITY)),
    ),
    "mcp projects, a name": (["mcp", "projects"], "headless", named_project),
    "whoami, a refused exchange": (["whoami"], "signed_in", refused_exchange),
}


@pytest.mark.parametrize("words, runner, poison", CASES.values(), ids=CASES)
def test_server_text_reaches_no_output_raw(request, platform, words, runner, poison):
    corvane = request.getfixturevalue(runner)
    poison(platform)
    for form in ("human", "json"):
        result = corvane("--output", form, *words)
        shown = {
            name: [character for character in RAW if character in text]
            for name, text in (("stdout", result.stdout), ("stderr", result.stderr))
        }
        assert "tainted" in result.stdout + result.stderr and shown == {
            "stdout": [],
            "stderr": [],
        }, (
            f"`corvane --output {form} {' '.join(words)}` showed the platform's text raw: make it "
            "terminal-safe where it is read (core::SafeText) or written\n{result}"
        )
