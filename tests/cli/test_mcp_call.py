"""`mcp tools` and `mcp call`."""

import base64
import json

import pytest
from stand_in.mcp import structured

PNG = b"\x89PNG\r\n\x1a\n..."


def image(data=PNG):
    return {"type": "image", "mimeType": "image/png", "data": base64.b64encode(data).decode()}


def call(name, *words):
    return ["mcp", "call", name, "--input={}", *words]


def test_the_catalogue(headless, platform):
    platform.mcp.tools.clear()
    platform.mcp.add_tool("émile", {}, "b a", "word\n" * 40)
    platform.mcp.add_tool("Émile", {}, read_only=False)
    platform.mcp.tools["émile"] |= {"title": "A\x1btitle", "future": 1}
    platform.mcp.tools["émile"]["inputSchema"]["required"] = ["b"]

    assert headless("mcp", "tools", "search", "ÉMILE").text.splitlines()[:4] == [
        "Tools (2)",
        "",
        "Émile — No description.",
        "émile — " + "word " * 21 + "word…",
    ]
    assert headless("mcp", "tools", "search", "nothing").text == "No tools found.\n"
    assert headless.json("mcp", "tools", "list").data == list(platform.mcp.tools.values())
    found = headless.json("mcp", "tools", "search", "ÉMILE").data
    assert sorted(tool["name"] for tool in found) == ["Émile", "émile"]
    assert headless.json("mcp", "tools", "info", "émile").data == platform.mcp.tools["émile"]
    schema = platform.mcp.tools["émile"]["inputSchema"]
    assert headless.json("mcp", "tools", "schema", "émile").data == schema
    info = headless("mcp", "tools", "info", "émile").text.splitlines()
    assert [info[0], *info[3:5]] == [
        "émile — A\\u{1b}title",
        "Safety: read-only",
        "Inputs: a, b (required)",
    ]
    assert headless.json("mcp", "tools", "schema", "emile").failure == (5, "mcp_tool_not_found")


@pytest.mark.parametrize(
    "words, failure",
    [
        ([], (2, "missing_input")),
        (["--input={}", "--input-stdin"], (2, "multiple_inputs")),
        (["--input=[1]"], (2, "mcp_input_not_object")),
        (["--input={"], (1, "mcp_local_failed")),
        (["--input={}", "--project=A"], (2, "mcp_project_invalid")),
        *[
            (["--input={}", "--save-images", path], (2, "mcp_image_destination_invalid"))
            for path in ["link", "link/a", "../a", "a/b"]
        ],
    ],
)
def test_a_bad_call_opens_no_session(headless, platform, words, failure):
    (headless.directory / "link").symlink_to(headless.home)
    assert headless.json("mcp", "call", "token_info", *words).failure == failure
    assert platform.requests == []


def test_a_tool_that_may_change_something_needs_consent(headless, platform):
    platform.mcp.add_tool("erase", structured("done"), "project", read_only=False)
    assert headless.json(*call("erase"), input="y\n").failure == (2, "mcp_confirmation_required")
    assert headless.on_terminal(*call("erase")).expect("[y/N]").send("no\n").wait() == 9
    assert headless.json(*call("erase", "--dry-run", "--yes", "--project=search")).data == {
        "arguments": {"project": "search"},
        "readOnlyHint": False,
        "server": f"{platform.origin}/mcp",
        "tool": "erase",
        "willCall": False,
    }
    assert platform.mcp.calls("erase") == []

    assert headless.on_terminal(*call("erase")).expect("[y/N]").send(" YES \n").wait() == 0
    assert headless.json(*call("erase", "--yes")).data == "done"


def test_results(headless, platform):
    failed = {
        "isError": True,
        "structuredContent": {"message": "no", "code": "c", "available_projects": ["a", 1]},
    }
    platform.mcp.add_tool("failing", failed)
    assert headless.json(*call("failing")).error == {
        "category": "application",
        "code": "mcp_tool_failed",
        "message": "Corvane MCP tool `failing` failed: no",
        "details": {"code": "c", "available_projects": ["a"]},
    }
    assert headless.json(*call("failing", "--raw")).data == failed

    platform.mcp.add_tool("text", {"content": [{"type": "text", "text": '["\u202e"]'}]})
    assert headless(*call("text")).text == '[\n  "\\u202e"\n]\n'


def test_images(headless, platform):
    platform.mcp.add_tool("chart", {"content": [image()]})
    assert "Image (16 base64 characters)" in headless(*call("chart")).text
    assert json.loads(headless(*call("chart", "--save-images=out")).text) == {
        "content": [
            {
                "type": "image",
                "mimeType": "image/png",
                "path": "out/image-001.png",
                "bytes": len(PNG),
            }
        ]
    }
    saved = headless.directory / "out/image-001.png"
    assert (
        saved.read_bytes(),
        saved.stat().st_mode & 0o777,
        saved.parent.stat().st_mode & 0o777,
    ) == (PNG, 0o600, 0o700)

    platform.mcp.add_tool("chart", {"content": [image(), image(b"GIF89a")]})
    assert headless.json(*call("chart", "--save-images=other")).failure == (7, "mcp_image_invalid")
    assert not (headless.directory / "other").exists()
