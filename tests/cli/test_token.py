"""`token` and `api-key`, which print a secret that the platform shows only once."""

import os
import uuid

import pytest
from harness import PROJECT_TOKEN
from stand_in import Response

KEYS = "/api/v1/api-keys/"
MISMATCH = (8, "api_mutation_binding_mismatch")
each_secret = pytest.mark.parametrize(
    "words, route, prefix",
    [
        (["token", "read"], "/api/v1/projects/{project}/read-tokens/", "project_read_token"),
        (["token", "write"], "/api/v1/projects/{project}/write-tokens/", "project_write_token"),
        (["api-key", "query"], KEYS, "api_key"),
    ],
    ids=["read", "write", "key"],
)


@each_secret
def test_the_secret_is_printed_bare_or_its_loss_is_reported(
    connected, platform, words, route, prefix
):
    platform.amend("POST", route, token="the-secret")
    assert connected.json(*words).text == "the-secret\n"

    read_end, write_end = os.pipe()
    os.close(read_end)
    assert connected.json(*words, stdout=write_end).failure == (
        8,
        f"{prefix}_created_output_failed",
    )
    os.close(write_end)

    platform.amend("POST", route, token="two words")
    assert connected.json(*words).failure == MISMATCH


@each_secret
def test_an_unconfirmed_creation_is_not_repeated(connected, platform, words, route, prefix):
    platform.route("POST", route, Response(502))
    result = connected.json(*words)
    assert (
        result.failure == (7, "api_server_failed")
        and "may have succeeded" in result.error["message"]
    )
    assert len(platform.requests_to("POST", route.format(project=platform.projects[0].id))) == 1


@pytest.mark.parametrize(
    "words, route",
    [
        (["token", "write"], "/api/v1/projects/{project}/write-tokens/"),
        (["api-key", "query"], KEYS),
    ],
    ids=["write", "key"],
)
def test_an_old_secret_that_the_answer_gives_back_is_no_new_one(connected, platform, words, route):
    """The one that the project keeps, or the one that the run is given: printed as if the platform
    had just made it, it fails the run."""
    old = PROJECT_TOKEN if words[0] == "token" else platform.api_key
    platform.amend("POST", route, token=old)
    with pytest.raises(AssertionError, match="left the (project write token|API key) in standard"):
        connected.json(*words)


def test_a_key_that_the_answer_gives_back_to_its_sender_is_no_new_one(connected, platform):
    """The first answer made it; the second only echoes it."""
    key = "key-of-the-first-answer"
    platform.amend("POST", KEYS, token=key)
    assert connected.json("api-key", "query").text == f"{key}\n"
    platform.credentials.add(key)
    with pytest.raises(AssertionError, match="left the API key in standard output"):
        connected.json("api-key", "query", env={"CORVANE_API_KEY": key})


def test_a_token_of_another_project_is_withheld(connected, platform):
    platform.amend(
        "POST", "/api/v1/projects/{project}/read-tokens/", project_id=platform.projects[1].id
    )
    result = connected.json("token", "read")
    assert (result.failure, result.stdout) == (MISMATCH, "")


def test_permission_words_become_scopes(connected, platform):
    assert connected.json("api-key").failure == (2, "invalid_arguments")
    assert connected.json("api-key", "organization:admin").failure == (
        2,
        "api_key_permission_unknown",
    )
    assert connected.json("api-key", "project:no_such_scope").failure == (
        2,
        "api_key_scope_unknown",
    )
    assert (
        connected("api-key", "variables", "read", "write", "query", "project:write_otlp").status
        == 0
    )

    scopes = [
        "project:read_variables",
        "project:write_variables",
        "project:read_otlp",
        "project:write_otlp",
    ]
    assert [request.json for request in platform.requests_to("POST", KEYS)] == [
        {"name": "corvane-cli", "project_id": platform.projects[0].id, "scopes": scopes}
    ]


@pytest.mark.parametrize(
    "change",
    [
        {"active": False},
        {"all_projects": True},
        {"name": "other"},
        {"project_id": str(uuid.UUID(int=1))},
        {"scopes": ["project:read_otlp", "project:write_otlp"]},
    ],
    ids=lambda change: next(iter(change)),
)
def test_a_key_that_differs_from_the_request_is_withheld(connected, platform, change):
    platform.amend("POST", KEYS, api_key=change)
    result = connected.json("api-key", "query")
    assert (result.failure, result.stdout) == (MISMATCH, "")


READ_TOKENS, WRITE_TOKENS = (
    "/api/v1/projects/{project}/read-tokens/",
    "/api/v1/projects/{project}/write-tokens/",
)


@pytest.mark.parametrize(
    "words, route, record",
    [
        (
            ["--beta", "api", "projects", "read-tokens", "P", "create"],
            READ_TOKENS,
            "ReadTokenPublicApiRead",
        ),
        (
            ["--beta", "api", "projects", "read-tokens", "P", "rotate", "X"],
            READ_TOKENS + "{token}/rotate/",
            "ReadTokenPublicApiRead",
        ),
        (
            ["--beta", "api", "projects", "write-tokens", "P", "create"],
            WRITE_TOKENS,
            "CreateWriteTokenOutput",
        ),
        (["token", "read"], READ_TOKENS, "ReadTokenPublicApiRead"),
        (["token", "write"], WRITE_TOKENS, "CreateWriteTokenOutput"),
        (
            ["init", "use", "--name", "checkout", "--data-dir", "other"],
            WRITE_TOKENS,
            "CreateWriteTokenOutput",
        ),
    ],
    ids=[
        "api read create",
        "api read rotate",
        "api write create",
        "token read",
        "token write",
        "init",
    ],
)
def test_an_unreadable_answer_names_the_record_of_its_operation(
    connected, platform, words, route, record
):
    for answer, message in [
        (
            Response(200, "<p>", headers={"Content-Type": "text/html"}),
            f"`text/html` content type response that cannot be converted to `models::{record}`",
        ),
        (Response(json=[]), f"invalid length 0, expected struct {record} with 6 elements"),
    ]:
        platform.route("POST", route, answer)
        result = connected.json(*words)
        assert result.failure[0] == 7 and message in result.error["message"]
