"""What every request can rely on. Any command would do; `version` is the simplest."""

import pytest
from collector_host import host  # noqa: F401
from harness import NO_NETWORK
from stand_in import Response
from stand_in.releases import LATEST


def redirect(location, status=302):
    return Response(status, headers={"Location": location})


def test_redirects_are_followed_up_to_a_limit(corvane, platform):
    platform.route("GET", LATEST, redirect("https://corvane.example/a/../hop/1"))
    platform.route("GET", "/hop/{number}", lambda _request, number: redirect(str(int(number) + 1)))
    assert corvane.json("version").failure == (6, "version_check_failed")
    assert len(platform.requests) == 11

    platform.route("GET", "/hop/10", Response(json={"tag_name": "v9.0.0"}))
    assert corvane.json("version").data["latest_version"] == "9.0.0"


@pytest.mark.parametrize("location", ["{origin}/plain", "file:///etc/passwd"])
def test_a_redirect_never_leaves_https(corvane, platform, location):
    platform.route("GET", LATEST, redirect(location.format(origin=platform.origin)))
    assert "HTTP 302 Found" in corvane.json("version").error["message"]
    assert len(platform.requests) == 1


def test_an_untrusted_certificate_is_refused(corvane, platform):
    assert corvane.json("version", env={"SSL_CERT_FILE": None}).failure == (
        6,
        "version_check_failed",
    )
    assert platform.requests == []


def echo_of(key):
    return f"nobody has the key {key}, nor Bearer {key}"


@pytest.mark.parametrize("output", [[], ["--output", "json"]])
def test_a_credential_that_the_server_echoes_is_never_shown(headless, platform, output):
    key = platform.api_key
    platform.route("GET", "/api/v1/channels/", Response(401, json={"detail": echo_of(key)}))
    platform.mcp.fail_calls(echo_of(key))

    for words in [
        ["--beta", "api", "channels", "list"],
        ["mcp", "call", "project_list", "--input", "{}"],
    ]:
        result = headless(*output, *words)
        assert result.status != 0 and "nobody has the key" in result.stderr
        assert key not in result.stderr


def test_a_token_sent_in_a_form_and_echoed_is_never_shown(signed_in, platform):
    def refuse(request):
        return Response(
            400,
            json={
                "error": "invalid_grant",
                "error_description": echo_of(request.form["subject_token"]),
            },
        )

    platform.route("POST", "/api/oauth/token", refuse)
    result = signed_in.json("mcp", "call", "project_list", "--input", "{}")
    assert "nobody has the key [hidden credential]" in result.error["message"]


@pytest.mark.parametrize("variable", ["HTTP_PROXY", "http_proxy", "ALL_PROXY"])
def test_a_loopback_origin_is_never_reached_through_a_proxy(headless, variable):
    for words in [["--beta", "api", "projects", "list"], ["mcp", "projects"]]:
        assert headless(*words, env={variable: NO_NETWORK}).status == 0


@pytest.fixture
def unloadable_library(corvane, tmp_path):
    """A libcurl.so.4 that is no library, found before the system's."""
    library = tmp_path / "lib/libcurl.so.4"
    library.parent.mkdir()
    library.write_text("not a library\n")
    corvane.env["LD_LIBRARY_PATH"] = str(library.parent)
    return library


def signed_in_project(request):
    corvane, platform = request.getfixturevalue("signed_in"), request.getfixturevalue("platform")
    corvane.connect(platform.origin, platform.organization, platform.projects[0].name)
    return corvane


SETUPS = {
    "nothing": lambda request: request.getfixturevalue("corvane"),
    "API key": lambda request: request.getfixturevalue("headless"),
    "project with API key": lambda request: request.getfixturevalue("connected"),
    "project with sign-in": signed_in_project,
    "sign-in": lambda request: request.getfixturevalue("signed_in"),
    "collector host": lambda request: request.getfixturevalue("host").corvane,
}
LOADER = "{library}: file too short"
ENROLMENT = {"CORVANE_COLLECTOR_ENROLLMENT_TOKEN": "enrol-me"}


@pytest.mark.parametrize(
    "setup, words, failure, message",
    [
        # The platform's REST client says which client failed, and no more.
        (
            "API key",
            ["--beta", "api", "projects", "list"],
            (1, "api_configuration_failed"),
            "failed to build HTTP client",
        ),
        (
            "project with API key",
            ["token", "write"],
            (1, "api_configuration_failed"),
            "failed to build HTTP client",
        ),
        (
            "project with sign-in",
            ["project", "current"],
            (1, "api_configuration_failed"),
            "failed to build HTTP client",
        ),
        (
            "API key",
            ["mcp", "tools", "list"],
            (6, "mcp_http_client_failed"),
            f"failed to build streaming HTTP client: {LOADER}",
        ),
        (
            "sign-in",
            ["whoami"],
            (6, "mcp_oauth_http_client_failed"),
            f"failed to build direct HTTP client: {LOADER}",
        ),
        (
            "nothing",
            ["--base-url", "{origin}", "auth"],
            (6, "mcp_oauth_http_client_failed"),
            f"failed to build direct HTTP client: {LOADER}",
        ),
        (
            "nothing",
            ["version"],
            (6, "version_check_failed"),
            "corvane-cli 0.1.14 is installed, but the latest release could not be checked: "
            f"failed to build HTTP client: {LOADER}",
        ),
        (
            "collector host",
            ["--beta", "collector", "install", "--endpoint", "wss://opamp.example.com/v1", "--yes"],
            (6, "collector_download_failed"),
            f"failed to build HTTP client: {LOADER}",
        ),
    ],
    ids=[
        "api",
        "token write",
        "project current",
        "mcp",
        "whoami",
        "auth",
        "version",
        "collector install",
    ],
)
def test_a_client_that_cannot_be_made_fails_as_its_caller_says(
    request, platform, unloadable_library, setup, words, failure, message
):
    corvane = SETUPS[setup](request)
    result = corvane.json(*(word.format(origin=platform.origin) for word in words), env=ENROLMENT)
    assert result.failure == failure
    assert (result.error["category"], result.error["message"]) == (
        {1: "application", 6: "transport", 7: "server"}[failure[0]],
        message.format(library=unloadable_library),
    )
    assert platform.requests == []
