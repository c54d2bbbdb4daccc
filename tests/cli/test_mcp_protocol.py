"""The protocol client, against servers that behave and that do not."""

import json
import subprocess
from pathlib import Path

import pytest
from stand_in import Response, drop_connection
from stand_in.mcp import EVENT_STREAM, event, reply, structured
from stand_in.tether import tethered

CALL = ["mcp", "call", "project_list", "--input", "{}"]


def stream(*chunks):
    return Response(chunks=chunks, headers=EVENT_STREAM)


def error_answer(status, id):
    return Response(
        status, json={"jsonrpc": "2.0", "id": id, "error": {"code": -32000, "message": "no\x1b"}}
    )


@pytest.mark.parametrize("answers", ["streams", "json"])
def test_against_the_official_sdk(corvane, answers):
    script = Path(__file__).parents[1] / "sdk_server/server.js"
    options = {"stdout": subprocess.PIPE, "text": True, "preexec_fn": tethered()}
    with subprocess.Popen(["node", script, answers], **options) as server:
        try:
            corvane.env |= {
                "CORVANE_BASE_URL": server.stdout.readline().strip(),
                "CORVANE_MCP_TOKEN": "any",
            }
            assert corvane.json("mcp", "call", "echo", "--input", '{"text":"é\\n"}').data == {
                "text": "é\n"
            }
            assert server.stdout.readline() == "closed\n"
        finally:
            server.kill()


def test_a_session_from_handshake_to_end(headless, platform):
    headless.json(*CALL).data
    assert [message["method"] for message in platform.mcp.messages] == [
        "initialize",
        "notifications/initialized",
        "tools/list",
        "tools/call",
    ]
    assert platform.mcp.messages[0]["params"] == {
        "protocolVersion": "2025-11-25",
        "capabilities": {},
        "clientInfo": {"name": "corvane-cli", "version": "0.1.14"},
    }
    assert {request.headers["MCP-Protocol-Version"] for request in platform.requests} == {
        None,
        "2025-06-18",
    }
    assert platform.mcp.sessions == set()


def test_a_busy_stream_that_stays_open(headless, platform):
    def chunks(message):
        yield from [
            "\ufeff: hello\r",
            "\n\r",
            "data:\n\n",
            event({"jsonrpc": "2.0", "method": "notifications/progress"}),
        ]
        yield event({"jsonrpc": "2.0", "id": 99, "result": {}})
        yield event({"jsonrpc": "2.0", "id": message["id"], "method": "ping"})
        yield event({"jsonrpc": "2.0", "id": "a", "method": "roots/list"})
        yield from "".join(
            f"data: {line}\r\n"
            for line in json.dumps(reply(message, structured(7)), indent=1).splitlines()
        )
        yield "\r"
        platform.stopped.wait()

    platform.mcp.on(
        "tools/call", lambda message: Response(chunks=chunks(message), headers=EVENT_STREAM)
    )
    assert headless.json(*CALL).data == 7
    ping, other = platform.mcp.messages[-2:]
    assert (ping["result"], other["id"], other["error"]["code"]) == ({}, "a", -32601)


def test_an_interrupted_stream_is_resumed_and_the_call_is_not_repeated(headless, platform):
    platform.mcp.on(
        "tools/call", stream("id: e1\nretry: 1\ndata:\n\n", "id: e2\ndata: {unfinished")
    )
    platform.route(
        "GET", "/mcp", lambda _: stream(event(reply(platform.mcp.messages[-1], structured(7))))
    )
    assert headless.json(*CALL).data == 7
    assert [
        request.headers["Last-Event-Id"] for request in platform.requests_to("GET", "/mcp")
    ] == ["e1"]
    assert len(platform.mcp.calls("project_list")) == 1


def resumed_with(content_type):
    def answer(request, **_values):
        return Response(
            chunks=[event(reply(request.server.mcp.messages[-1], structured(7)))],
            headers={"Content-Type": content_type},
        )

    return answer


@pytest.mark.parametrize(
    "method, resumed, failure, fragment",
    [
        (
            "tools/call",
            Response(405),
            (5, "mcp_capability_unavailable"),
            "MCP tools/call failed: Transport send error: ",
        ),
        (
            "initialize",
            Response(405),
            (5, "mcp_protocol_unavailable"),
            "HTTP 405 Method Not Allowed), when initializing",
        ),
        ("tools/call", Response(503), (6, "mcp_transport_failed"), "HTTP 503 Service Unavailable"),
        (
            "tools/call",
            resumed_with("Text/Event-Stream"),
            (7, "mcp_request_failed"),
            "content type: Text/Event-Stream",
        ),
        ("tools/call", resumed_with("text/event-stream; charset=utf-8"), None, ""),
        ("tools/call", resumed_with("application/json"), None, ""),
    ],
)
def test_resuming_a_stream(headless, platform, method, resumed, failure, fragment):
    """The answer to the GET that resumes an event stream."""
    platform.mcp.on(method, stream("id: e1\nretry: 1\ndata:\n\n"))
    platform.route("GET", "/mcp", resumed)
    result = headless.json(*CALL)
    if failure is None:
        assert result.data == 7
    else:
        assert result.failure == failure and fragment in result.error["message"]
    assert len(platform.requests_to("GET", "/mcp")) == 1


@pytest.mark.parametrize(
    "method, answer, failure, fragment",
    [
        (
            "initialize",
            Response(401, headers={"WWW-Authenticate": "Bearer"}),
            (3, "mcp_authentication_required"),
            "was rejected",
        ),
        (
            "initialize",
            Response(404, "gone"),
            (7, "mcp_initialize_failed"),
            "HTTP 404 Not Found: gone",
        ),
        (
            "initialize",
            error_answer(200, 5),
            (7, "mcp_initialize_failed"),
            "uncorrelated error response",
        ),
        (
            "initialize",
            lambda m: Response(json=reply(m, {"protocolVersion": "1"})),
            (5, "mcp_protocol_unavailable"),
            "server: 1",
        ),
        (
            "tools/list",
            lambda m: Response(json=reply(m, {"tools": [], "nextCursor": ""})),
            (7, "mcp_pagination_loop"),
            "",
        ),
        (
            "tools/list",
            lambda m: Response(json=reply(m, {"tools": [], "nextCursor": str(m["id"])})),
            (7, "mcp_pagination_limit"),
            "",
        ),
        (
            "tools/list",
            lambda m: Response(json=reply(m, {"tools": [{"name": "x"}]})),
            (7, "mcp_request_failed"),
            "Unexpected",
        ),
        (
            "tools/call",
            Response(403, headers={"WWW-Authenticate": "Bearer"}),
            (4, "mcp_permission_denied"),
            "tools/call failed",
        ),
        (
            "tools/call",
            error_answer(500, None),
            (7, "mcp_request_failed"),
            "Mcp error: -32000: no\\u{1b}",
        ),
        ("tools/call", Response(404), (7, "mcp_request_failed"), "session expired"),
        ("tools/call", Response(202), (7, "mcp_request_failed"), "content type"),
        (
            "tools/call",
            lambda m: Response(
                json=reply(m, structured(7)),
                headers={"Content-Type": "application/json; charset=\xe9"},
            ),
            (7, "mcp_request_failed"),
            "unexpected content type: none",
        ),
        (
            "tools/call",
            Response(500, "x" * 65537),
            (7, "mcp_request_failed"),
            "exceeded the 65536-byte limit",
        ),
        (
            "tools/call",
            stream(": nothing\n\n"),
            (6, "mcp_transport_failed"),
            "ended without an answer",
        ),
        (
            "tools/call",
            lambda _: stream("data: ", *["x" * 2**20] * 16),
            (6, "mcp_transport_failed"),
            "SSE event exceeded",
        ),
        ("tools/call", drop_connection, (6, "mcp_transport_failed"), ""),
    ],
)
def test_failures(headless, platform, method, answer, failure, fragment):
    platform.mcp.on(method, answer)
    result = headless.json(*CALL)
    assert result.failure == failure and fragment in result.error["message"]
    assert platform.mcp.sessions == set() and len(platform.mcp.calls("project_list")) <= 1
