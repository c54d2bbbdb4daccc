"""The curated commands: query, projects, context and link."""

import json

import pytest
from stand_in.mcp import structured

RUN = ["mcp", "query", "run"]


def test_query_for_machines_and_for_people(headless, platform):
    sql = " SELECT count(*) AS spans FROM records\n"
    window = ["--start", "2h", "--end", "2026-10-01 14:00+02"]
    assert headless.json(*RUN, "--stdin", *window, input=sql).data["rows"] == [{"spans": 240}]
    assert platform.mcp.calls("query_run") == [
        {
            "query": sql,
            "start_timestamp": "2026-10-01T10:00:00Z",
            "end_timestamp": "2026-10-01 14:00+02",
        }
    ]

    lines = headless(
        *RUN, "SELECT char(155) || printf('%300s', '') AS a FROM records LIMIT 21"
    ).text.splitlines()
    assert lines[:4] == [
        "Requested scan window:",
        "  start: server default (hosted: 30 minutes before end)",
        "  end: server default (hosted: now)",
        "Returned 21 row(s) across 1 column(s).",
    ]
    assert lines[4] == '   1  {"a":"\\u009b'.ljust(245) + "…"
    assert lines[24:] == [
        "... 1 more row(s) omitted from human output; use --output json for the complete result."
    ]

    assert "CREATE TABLE records" in headless("mcp", "query", "schema").text
    assert "CardDeclined" in headless("mcp", "query", "exceptions", "payments/charge.py").text
    assert "CREATE TABLE records" in headless.json("mcp", "query", "schema").data
    exceptions = headless.json("mcp", "query", "exceptions", "payments/charge.py").data
    assert {row["exception_type"] for row in exceptions["rows"]} == {"CardDeclined"}
    assert headless.json(*RUN, "SELEKT").failure == (1, "mcp_tool_failed")


@pytest.mark.parametrize(
    "words, code",
    [
        ([], "mcp_query_source_invalid"),
        (["x", "--stdin"], "mcp_query_source_invalid"),
        (["\u2003\n"], "mcp_query_empty"),
        (["--file", "/dev/zero"], "input_too_large"),
        (
            ["x", "--start", "2026-10-02", "--end", "2026-10-01T23:59:59.9z"],
            "mcp_query_window_invalid",
        ),
        *[
            (["x", f"--start={time}"], "mcp_query_time_invalid")
            for time in ["0s", "-3h", "24H", "106751991167d", "0000-01-01", ""]
        ],
    ],
)
def test_a_bad_query_opens_no_session(headless, platform, words, code):
    assert headless.json(*RUN, *words).failure == (2, code)
    assert platform.requests == []


@pytest.mark.parametrize(
    "change, reason",
    [
        (
            lambda tool: tool["inputSchema"]["properties"].pop("end_timestamp"),
            "does not expose the `end_timestamp` property",
        ),
        (
            lambda tool: tool["inputSchema"].update(required=["project"]),
            "requires the unsupported `project` argument",
        ),
        (lambda tool: tool.pop("annotations"), "does not affirm readOnlyHint=true"),
    ],
)
def test_a_tool_that_changed_is_not_called(headless, platform, change, reason):
    change(platform.mcp.tools["query_run"])
    result = headless.json(*RUN, "SELECT 1")
    assert (
        result.failure == (5, "mcp_workflow_contract_mismatch")
        and reason in result.error["message"]
    )
    assert platform.mcp.calls("query_run") == []


def test_the_directory_gives_the_default_project(headless, platform):
    headless.json(*RUN, "SELECT 1").data
    assert platform.mcp.calls("token_info") == []  # nothing to confirm, so the server is not asked

    credentials = {"token": "t", "project_name": "checkout", "corvane_api_url": platform.origin}
    (headless.directory / ".corvane").mkdir()
    (headless.directory / ".corvane/corvane_credentials.json").write_text(
        json.dumps(credentials | {"project_url": f"{platform.origin}/acme/checkout"})
    )
    headless.json(*RUN, "SELECT 1").data

    platform.organization = "other"
    assert headless.json(*RUN, "SELECT 1").failure == (2, "mcp_local_project_mismatch")
    headless.json(*RUN, "SELECT 1", "--project", "search").data
    assert [call.get("project") for call in platform.mcp.calls("query_run")] == [
        None,
        "checkout",
        "search",
    ]


def test_environment_credentials(corvane, platform):
    platform.credentials.add(key := "crvn_v1_eu_secret")
    assert corvane(
        "mcp", "context", env={"CORVANE_API_KEY": key, "CORVANE_MCP_TOKEN": "not read"}
    ).text == (
        "Region: EU\nServer: https://eu.corvane.example/mcp\nOrganization: acme\n"
        "Identity: Ada Lovelace <ada@example.com>\nProject: organization-wide\nScopes: read\n"
    )
    context = corvane.json("mcp", "context", env={"CORVANE_API_KEY": key}).data
    assert context["server"] == "https://eu.corvane.example/mcp"
    assert context["identity"]["organization_name"] == "acme"
    for variables, words, code in [
        ({"CORVANE_API_KEY": key}, ["--org", "other"], "api_key_organization_mismatch"),
        ({"CORVANE_API_KEY": key}, ["--region", "us"], "api_credentials_failed"),
        ({"CORVANE_API_KEY": ""}, [], "api_key_invalid"),
        ({"CORVANE_API_KEY": "a key with spaces"}, [], "api_key_invalid"),
        ({"CORVANE_MCP_TOKEN": "a token with spaces"}, [], "mcp_token_invalid"),
    ]:
        assert corvane.json("mcp", "context", *words, env=variables).failure == (3, code)


def test_projects(headless, platform):
    platform.projects.reverse()
    assert headless("mcp", "projects").text.startswith(f"acme/search\t{platform.projects[0].id}\n")
    lines = headless("--output=jsonl", "mcp", "projects").text.splitlines()
    assert [json.loads(line)["data"]["project_name"] for line in lines] == ["checkout", "search"]
    platform.mcp.add_tool("project_list", structured([1]))
    assert headless.json("mcp", "projects").failure == (7, "mcp_workflow_result_invalid")


def test_a_hand_off_link_is_opened_and_never_shown(headless, platform):
    link = ["mcp", "link", "trace", "abc", "--project", "search"]
    assert headless(*link).text == f"{platform.origin}/acme/search\n"
    assert headless.json("mcp", "link", "project", "--project", "search").data == {
        "handoff": False,
        "opened": False,
        "url": f"{platform.origin}/acme/search",
    }
    without_browser = headless.json(*link, "--open")
    assert (
        without_browser.failure == (1, "mcp_local_failed")
        and "ticket" not in without_browser.stderr
    )

    opened = headless.add_browser()
    assert headless.json(*link, "--open").data == {"handoff": True, "opened": True, "url": None}
    assert opened() == f"{platform.origin}/acme/search?ticket=one-time"

    platform.mcp.add_tool(
        "project_corvane_link", structured("file:///etc/passwd"), "trace_id project handoff"
    )
    assert headless.json(*link, "--open").failure == (7, "mcp_link_invalid")
