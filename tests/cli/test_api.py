import json
import os

import pytest
from api_samples import *
from harness import command_of, runnable
from stand_in import Response, drop_connection

NO_BODY = object()
UPDATE_GROUP = {"Operations": [{"op": "add", "value": [{"value": "u"}]}], "schemas": []}
READ, WRITE = "/v1/projects/P/read-tokens/", "/v1/projects/P/write-tokens/"
AUDIT_QUERY = (
    "start_time=2026-01-01+00%3A00%3A00+%2B00%3A00"
    "&end_time=2026-01-02+03%3A04%3A05.500+%2B02%3A00&action=X"
)


def crud(words, path, listed, read, saved, create, update):
    return [
        (f"{words} list", f"GET {path}", NO_BODY, [listed]),
        (f"{words} create", f"POST {path}", create, saved),
        (f"{words} get a/~*", f"GET {path}a%2F%7E*/", NO_BODY, read),
        (f"{words} update X", f"PUT {path}X/", update, saved),
        (f"{words} delete X --yes", f"DELETE {path}X/", NO_BODY, None),
    ]


# The words, the request that they send with its body, and the answer that they print.
COMMANDS = [
    *crud(
        "alerts P",
        "/v1/projects/P/alerts/",
        LISTED_ALERT,
        LISTED_ALERT,
        SAVED_ALERT,
        ALERT_BODY,
        {"channel_ids": None},
    ),
    *crud(
        "channels",
        "/v1/channels/",
        CHANNEL,
        CHANNEL,
        CHANNEL,
        CHANNEL_BODY,
        {"active": None, **CHANNEL_BODY},
    ),
    *crud(
        "dashboards P",
        "/v1/projects/P/dashboards/",
        DASHBOARD_SUMMARY,
        {"dashboard": DEFINITION},
        DASHBOARD,
        {"definition": DEFINITION, "name": "d", "slug": "d"},
        {"definition": DEFINITION, "version": None},
    ),
    *crud(
        "organizations",
        "/v1/organizations/",
        ORGANIZATION,
        ORGANIZATION,
        ORGANIZATION,
        {"creation_intent": "team", "organization_name": "a"},
        {},
    ),
    *crud(
        "projects",
        "/v1/projects/",
        LISTED_PROJECT,
        LISTED_PROJECT,
        PROJECT,
        {"project_name": "shop"},
        {"visibility": None},
    ),
    (
        f"audit-logs list --start-time 2026-01-01t00:00:00z --end-time {TIME} --action X",
        f"GET /v1/audit-logs/?{AUDIT_QUERY}",
        NO_BODY,
        [AUDIT_ENTRY],
    ),
    ("audit-logs get X", "GET /v1/audit-logs/X/", NO_BODY, AUDIT_DETAIL),
    ("billing usage --period-offset=-1", "GET /v1/billing/usage/?periodOffset=-1", NO_BODY, USAGE),
    (
        "group-mappings get",
        "GET /v1/group-mappings/",
        NO_BODY,
        {"api_mapping_status": "active", **MAPPING},
    ),
    ("group-mappings update", "PUT /v1/group-mappings/", MAPPING, MAPPING),
    ("projects read-tokens P list", f"GET {READ}", NO_BODY, [READ_TOKEN]),
    ("projects read-tokens P create", f"POST {READ}", {"expires_at": TIME}, TOKEN),
    ("projects read-tokens P rotate X", f"POST {READ}X/rotate/", NO_BODY, TOKEN),
    ("projects read-tokens P expire X", f"PATCH {READ}X/expire/", NO_BODY, None),
    ("projects read-tokens P revoke X", f"DELETE {READ}X/", NO_BODY, None),
    ("projects write-tokens P list", f"GET {WRITE}", NO_BODY, [WRITE_TOKEN]),
    ("projects write-tokens P create", f"POST {WRITE}", None, TOKEN),
    (
        "projects write-tokens P rotate X",
        f"POST {WRITE}X/rotate/",
        {"grace_period_hours": None},
        ROTATED_TOKEN,
    ),
    ("projects write-tokens P expire X", f"PATCH {WRITE}X/expire/", NO_BODY, None),
    ("projects write-tokens P revoke X", f"DELETE {WRITE}X/", NO_BODY, None),
    ("scim users list --filter=", "GET /scim/Users?filter=", NO_BODY, SCIM_PAGE),
    ("scim users --provider-name okta get a@b", "GET /scim/okta/Users/a%40b", NO_BODY, SCIM_USER),
    ("scim groups --provider-name okta list", "GET /scim/okta/Groups", NO_BODY, SCIM_PAGE),
    ("scim groups get X", "GET /scim/Groups/X", NO_BODY, SCIM_GROUP),
    ("scim groups update X", "PATCH /scim/Groups/X", UPDATE_GROUP, None),
    (
        "variables P config",
        "GET /v1/projects/P/variables/",
        NO_BODY,
        {"variables": {"v": VARIABLE_CONFIG}},
    ),
    ("variables P create", "POST /v1/projects/P/variables/", VARIABLE_BODY, VARIABLE),
    ("variables P get X", "GET /v1/projects/P/variables/X/", NO_BODY, VARIABLE_CONFIG),
    ("variables P update X", "PUT /v1/projects/P/variables/X/", {"labels": None}, VARIABLE),
]


@pytest.fixture
def api(headless):
    return lambda *words, **options: headless.json("--beta", "api", *words, **options)


def compact(value, **options):
    return json.dumps(value, separators=(",", ":"), **options)


def test_each_api_command_has_a_row_in_commands():
    commands = {command for command in runnable() if command.startswith("api ")}
    covered = {command_of(["api", *row[0].split()]) for row in COMMANDS}
    assert len(commands) > 40
    missing = sorted(commands - covered)
    assert not missing, f"give each of these `api` commands a row in COMMANDS: {missing}"


@pytest.mark.parametrize("words, line, body, answer", COMMANDS, ids=[row[0] for row in COMMANDS])
def test_each_command(headless, api, platform, words, line, body, answer):
    method, target = line.split()
    platform.route(
        method,
        "/api" + target.partition("?")[0],
        Response(204) if answer is None else Response(json=answer),
    )
    words = words.split() + (
        ["--json", json.dumps(body | {"unknown": 1})] if isinstance(body, dict) else []
    )

    assert api(*words).text == f'{{"version":1,"data":{compact(answer, sort_keys=True)}}}\n'
    [request] = platform.requests
    assert (request.target, request.bearer) == ("/api" + target, platform.api_key)
    sent = (b"", None) if body is NO_BODY else (compact(body).encode(), "application/json")
    assert (request.body, request.headers["Content-Type"]) == sent
    assert headless("--beta", "api", *words).text == (
        "" if answer is None else json.dumps(answer, indent=2) + "\n"
    )


@pytest.mark.parametrize(
    "words, variables, failure",
    [
        ("dashboards P delete ..", {}, (2, "invalid_arguments")),
        ("scim users --provider-name . list", {}, (2, "invalid_arguments")),
        ("projects create --json {}", {}, (2, "api_json_invalid")),
        ("projects create --json @missing", {}, (2, "api_json_file_unreadable")),
        ("projects create --json @/dev/zero", {}, (2, "api_json_too_large")),
        ("projects create --json -", {}, (2, "api_json_invalid_utf8")),
        ("audit-logs list --start-time 2026-01-01", {}, (2, "api_timestamp_invalid")),
        ("alerts list", {}, (1, "api_project_context_failed")),
        ("organizations delete X", {"CORVANE_API_KEY": None}, (2, "api_confirmation_required")),
        (
            "organizations create --json {",
            {"CORVANE_API_KEY": None, "CORVANE_TOKEN": "t"},
            (4, "api_headless_key_required"),
        ),
        ("projects create --json {", {"CORVANE_API_KEY": None}, (3, "api_credentials_failed")),
    ],
)
def test_refusals_that_send_nothing(api, platform, words, variables, failure):
    assert api(*words.split(), env=variables, input=b"\xff").failure == failure
    assert platform.requests == []


@pytest.mark.parametrize(
    "words, scope",
    [
        ("audit-logs get X", "organization:auditlog"),
        ("billing usage", "organization:payment"),
        ("group-mappings get", "instance:admin"),
        ("organizations list", "organization:admin"),
        ("scim groups get X", "organization:scim"),
    ],
)
def test_an_administrative_group_names_the_scope_it_needs(api, platform, words, scope):
    refused = api(*words.split(), env={"CORVANE_API_KEY": None})
    assert f"requires `CORVANE_API_KEY` with `{scope}`;" in refused.error["message"]
    assert platform.requests == []


@pytest.mark.parametrize(
    "answer, failure, message",
    [
        (
            Response(401, "\x1b"),
            (3, "api_authentication_failed"),
            "API request failed: HTTP 401 Unauthorized: \\u{1b}",
        ),
        (
            Response(599, b"\xff"),
            (7, "api_server_failed"),
            "HTTP 599 <unknown status code>: \ufffd",
        ),
        (
            Response(404, chunks=["x" * 2**22, "x"]),
            (6, "api_transport_failed"),
            "API response failed: HTTP response exceeded the 4194304-byte limit",
        ),
        (
            Response(200, "[]"),
            (7, "api_response_invalid"),
            "`application/octet-stream` content type response "
            "that cannot be converted to `Vec&lt;models::ProjectListRead&gt;`",
        ),
        (
            Response(json=[{}]),
            (7, "api_response_invalid"),
            "missing field `created_at` at line 1 column 3",
        ),
        (drop_connection, (6, "api_transport_failed"), "API request failed: "),
    ],
)
def test_failed_requests(api, platform, answer, failure, message):
    platform.route("GET", "/api/v1/projects/", answer)
    result = api("projects", "list")
    assert result.failure == failure and message in result.error["message"]


@pytest.mark.parametrize(
    "status, text, exit_status, category, code",
    [
        (400, "400 Bad Request", 1, "application", "api_request_failed"),
        (401, "401 Unauthorized", 3, "authentication", "api_authentication_failed"),
        (402, "402 Payment Required", 1, "application", "api_request_failed"),
        (403, "403 Forbidden", 4, "permission", "api_permission_denied"),
        (404, "404 Not Found", 1, "application", "api_request_failed"),
        (429, "429 Too Many Requests", 1, "application", "api_request_failed"),
        (499, "499 <unknown status code>", 1, "application", "api_request_failed"),
        (500, "500 Internal Server Error", 7, "server", "api_server_failed"),
        (599, "599 <unknown status code>", 7, "server", "api_server_failed"),
    ],
)
def test_a_refusal_is_classified_by_its_status_alone(
    api, platform, status, text, exit_status, category, code
):
    """An empty body leaves the message ending after the status."""
    platform.route("GET", "/api/v1/projects/", Response(status))
    result = api("projects", "list")
    assert (result.status, result.error) == (
        exit_status,
        {"category": category, "code": code, "message": f"API request failed: HTTP {text}: "},
    )


def test_a_refusal_that_is_not_utf8_is_shown_as_utf8(api, headless, platform):
    """Each byte that is not UTF-8 stands as U+FFFD, for programs and for people."""
    platform.route("GET", "/api/v1/projects/", Response(500, b"a\xffb"))
    message = "API request failed: HTTP 500 Internal Server Error: a\ufffdb"
    assert api("projects", "list").error["message"] == message
    assert headless("--beta", "api", "projects", "list").stderr == f"Error: {message}\n"


def as_text(content_type, text=json.dumps(CHANNEL)):
    return Response(200, text, headers={"Content-Type": content_type})


@pytest.mark.parametrize(
    "words, answer, refusal",
    [
        ("get X", Response(301, json=CHANNEL), None),
        ("get X", Response(399, json=CHANNEL), None),
        ("get X", Response(600, json=CHANNEL), None),
        ("get X", as_text("application/problem+json"), None),
        (
            "get X",
            as_text("Application/json"),
            "Received `Application/json` content type response "
            "that cannot be converted to `models::ChannelRead`",
        ),
        (
            "get X",
            as_text("application/json; charset=\xe9"),
            "Received `application/octet-stream` content type response "
            "that cannot be converted to `models::ChannelRead`",
        ),
        (
            "get X",
            as_text("text/plain; charset=utf-8"),
            "Received `text/plain` content type response "
            "that cannot be converted to `models::ChannelRead`",
        ),
        ("list", as_text("application/json"), "invalid type: map, expected a sequence"),
        ("get X", as_text("application/json", json.dumps(CHANNEL) + "{}"), "trailing characters"),
        ("delete X", as_text("text/html", "<p>gone</p>"), None),
    ],
)
def test_what_answers_are_taken(api, platform, words, answer, refusal):
    """Only 400 to 599 fail, and a record is read only from JSON, whole."""
    method = {"get": "GET", "list": "GET", "delete": "DELETE"}[words.split()[0]]
    platform.route(method, "/api/v1/channels/" + ("X/" if " " in words else ""), answer)
    result = api("channels", *words.split())
    if refusal is None:
        assert result.data == (None if method == "DELETE" else CHANNEL)
    else:
        assert result.failure == (7, "api_response_invalid") and refusal in result.error["message"]


@pytest.mark.parametrize("declared", [True, False], ids=["declared", "chunked"])
def test_an_answer_may_fill_the_limit_but_not_pass_it(api, platform, declared):
    text = json.dumps([LISTED_PROJECT]).encode()
    whole = text + b" " * (2**22 - len(text))
    for body, failure in [(whole, None), (whole + b" ", (6, "api_transport_failed"))]:
        content = {"body": body} if declared else {"chunks": [body[:-1], body[-1:]]}
        platform.route(
            "GET",
            "/api/v1/projects/",
            Response(headers={"Content-Type": "application/json"}, **content),
        )
        result = api("projects", "list")
        if failure is None:
            assert result.data == [LISTED_PROJECT]
        else:
            assert result.failure == failure


def test_deleting_a_project_needs_consent_and_a_real_success(headless, api, platform):
    platform.route("DELETE", "/api/v1/projects/X/", Response(302))
    terminal = headless.on_terminal("--beta", "api", "projects", "delete", "X")
    assert terminal.expect("Delete remote Corvane project `X`? [y/N] ").send("\n").wait() == 9
    assert platform.requests == []
    assert api("projects", "delete", "X", "--yes").failure == (1, "api_request_failed")
    # Above 599 is no server failure either.
    platform.route("DELETE", "/api/v1/projects/X/", Response(600))
    assert api("projects", "delete", "X", "--yes").failure == (1, "api_request_failed")
    assert headless.json("api", "projects", "list").failure == (2, "beta_required")


def test_a_credential_does_not_follow_a_redirect_to_another_origin(api, platform):
    elsewhere = platform.origin.replace("127.0.0.1", "localhost")
    platform.route(
        "POST", "/api/v1/projects/", Response(307, headers={"Location": f"{elsewhere}/moved"})
    )
    platform.route("POST", "/moved", Response(303, headers={"Location": f"{platform.origin}/back"}))
    platform.route("GET", "/back", Response(json=PROJECT))
    attempt = {"CORVANE_AUTH_SOURCE": "agent-setup", "CORVANE_SETUP_ATTEMPT_ID": ID.upper()}
    api("projects", "create", "--json", '{"project_name":"a"}', env=attempt).data
    seen = [
        (request.bearer, request.headers["x-corvane-cli-setup-attempt-id"], bool(request.body))
        for request in platform.requests
    ]
    assert seen == [(platform.api_key, ID, True), (None, None, True), (None, None, False)]


def test_output_that_cannot_be_written(headless, api, platform):
    """A reader that left wanted nothing more, unless it was a secret; a full disk loses the
    answer."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    with open(write_end, "w") as closed_pipe, open("/dev/full", "w") as full:
        words = ["projects", "write-tokens", platform.projects[0].id]
        assert api(*words, "create", stdout=closed_pipe).failure == (
            8,
            "api_one_time_output_failed",
        )
        assert api(*words, "list", stdout=closed_pipe).status == 0
        assert headless("--beta", "api", *words, "list", stdout=closed_pipe).status == 0
        assert api(*words, "list", stdout=full).failure == (1, "api_failed")


def test_alerts_default_to_the_directory_project_of_a_signed_in_user(
    signed_in, connected, platform
):
    platform.rest.route("GET", f"/v1/projects/{platform.projects[0].id}/alerts/", lambda _: [])
    assert signed_in.json("--beta", "api", "alerts", "list").data == []
    platform.projects.pop(0)
    assert signed_in.json("--beta", "api", "alerts", "list").failure == (
        1,
        "api_project_context_failed",
    )


def test_null_is_not_a_missing_body(headless, platform):
    """Without a body, rotation expires the old token at once."""
    words = ["--beta", "api", "projects", "write-tokens", "p", "rotate", "t", "--json", "null"]
    assert headless.json(*words).failure == (2, "api_json_invalid")
    assert platform.requests == []


@pytest.mark.parametrize("identifier", ["", ".", ".."])
def test_an_identifier_cannot_name_the_resource_above(headless, platform, identifier):
    for words in (
        ["projects", "delete", identifier],
        ["projects", "write-tokens", "p", "revoke", identifier],
    ):
        assert headless.json("--beta", "api", *words, "--yes").failure == (2, "invalid_arguments")
    assert platform.requests == []
