"""Signing in and out."""

import urllib.error
import urllib.request
from dataclasses import replace
from urllib.parse import parse_qsl, urlencode, urlsplit

import pytest
from harness import Result
from stand_in import Response
from stand_in.oauth import DEVICE_GRANT, TOKEN, refusal

browser = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def visit(url):
    """The status and the last URL."""
    try:
        with browser.open(url) as page:
            return page.status, page.url
    except urllib.error.HTTPError as error:
        return error.code, error.url


def sign_in(corvane, platform, *words, user=visit, command="auth"):
    """Signs in without a terminal; `user` gets the URL that it prints, if it gets that far."""
    process = corvane.start(
        "--output=json", "--base-url", platform.origin, command, *words, bufsize=0
    )
    said = process.stderr.readline()
    if said.startswith(b"Open this URL"):
        user(process.stderr.readline().decode().strip())
    output, errors = process.communicate()
    result = Result(process.returncode, output.decode(), (said + errors).decode())
    process.hold(result)
    return result


def test_browser_login_on_a_terminal_then_logout(corvane, platform, keyring):
    opened = corvane.add_browser()
    terminal = corvane.on_terminal(
        "--base-url", platform.origin, "auth", env={"CORVANE_AUTH_SOURCE": " docs "}
    )
    terminal.expect("Press Enter to open 127.0.0.1 in your browser...").send("\n").expect(
        "Waiting for you"
    )
    assert [name for name, _ in parse_qsl(urlsplit(opened()).query)] == ["client_id", "request_uri"]
    assert visit(opened()) == (200, f"{platform.origin}/auth/cli-authorized")
    assert (
        terminal.expect("│ ℹ Your Corvane OAuth")
        .expect(f"Signed in to acme on {platform.origin}.")
        .wait()
        == 0
    )

    attributed = {
        request.path
        for request in platform.requests
        if request.headers["x-corvane-cli-auth-source"] == "docs"
    }
    assert attributed == {"/api/oauth/par", TOKEN}
    assert keyring.session(platform.origin, "acme")["granted_scopes"] == ["read", "offline_access"]
    assert corvane.json("whoami").data["identity"]["user_name"] == "Ada Lovelace"
    visible = terminal.text + "".join(
        path.read_text() for path in corvane.home.rglob("*") if path.is_file()
    )
    assert not any(secret in visible for secret in platform.oauth.issued)

    assert corvane.json("auth", "logout").data == {"removed": True}
    assert keyring.session(platform.origin, "acme") is None
    assert keyring.session(f"{platform.origin}/mcp", "acme", kind="mcp-access") is None
    assert corvane.json("auth", "logout").data == {"removed": False}


def test_device_login_to_a_picked_region(corvane, platform, keyring):
    platform.oauth.offer_device_flow()
    waiting = iter([refusal("authorization_pending")])
    platform.route("POST", TOKEN, lambda _: next(waiting, None))
    terminal = (
        corvane.on_terminal("auth", "login")
        .expect("europe-west4")
        .send("j\r")
        .expect("Press Enter")
        .send("\n")
    )
    assert terminal.expect("https://eu.corvane.example/device").expect("WDJB-MJHT").wait() == 0
    client_ids = [grant["client_id"] for grant in platform.oauth.grants(DEVICE_GRANT)]
    assert client_ids == ["https://eu.corvane.example/.well-known/oauth-client/corvane-cli"] * 2


@pytest.mark.parametrize(
    "extra, failure",
    [
        ("&code=a&code=b", (3, "mcp_oauth_callback_invalid")),
        ("&error=access_denied", (3, "mcp_oauth_authorization_failed")),
        ("&code=a&iss=https://evil.example", (5, "mcp_oauth_capability_unavailable")),
        ("&code=forged", (3, "mcp_oauth_authorization_failed")),
    ],
)
def test_only_the_right_state_ends_the_wait(corvane, platform, extra, failure):
    def user(url):
        query = dict(parse_qsl(urlsplit(url).query))
        callback, state = query["redirect_uri"], urlencode({"state": query["state"]})
        strays = [
            f"{callback}x?{state}",
            f"{callback}?state=wrong",
            f"{callback}?{state}&{state}",
            f"{callback}?" + "x" * 9000,
        ]
        assert [visit(url)[0] for url in [*strays, f"{callback}?{state}{extra}"]] == [
            404,
            400,
            400,
            400,
            400,
        ]

    platform.oauth.metadata["pushed_authorization_request_endpoint"] = None
    assert sign_in(corvane, platform, user=user).failure == failure


@pytest.mark.parametrize(
    "metadata, code",
    [
        ({"issuer": None}, "platform_oauth_metadata_invalid"),
        ({"token_endpoint": "{origin}@evil.example/token"}, "platform_oauth_metadata_invalid"),
        ({"code_challenge_methods_supported": ["plain"]}, "mcp_oauth_capability_unavailable"),
        (
            {"pushed_authorization_request_endpoint": "{origin}/par#"},
            "platform_oauth_par_metadata_invalid",
        ),
        ({"pushed_authorization_request_endpoint": "{origin}/none"}, "platform_oauth_par_rejected"),
        (
            {"device_authorization_endpoint": "https://evil.example"},
            "platform_oauth_device_metadata_invalid",
        ),
        (
            {"device_authorization_endpoint": "{origin}/none"},
            "platform_oauth_device_authorization_invalid",
        ),
        ({"registration_endpoint": None}, "mcp_oauth_capability_unavailable"),
    ],
)
def test_unfit_metadata_is_refused_before_the_user_is_sent_anywhere(
    corvane, platform, metadata, code
):
    platform.oauth.metadata |= metadata
    result = sign_in(corvane, platform)
    assert result.failure == (5, code) and result.stderr.count("\n") == 1


@pytest.mark.parametrize(
    "path, content_type, failure",
    [
        ("/api/oauth/par", "Application/JSON ; charset=utf-8", None),
        (
            "/api/oauth/par",
            "application/json; charset=\xe9",
            (5, "platform_oauth_par_response_invalid"),
        ),
        ("/api/oauth/register", "Application/JSON ; charset=utf-8", None),
        (
            "/api/oauth/register",
            "application/json; charset=\xe9",
            (5, "platform_oauth_device_registration_invalid"),
        ),
    ],
)
def test_a_json_answer_has_one_content_type_of_ascii_text(
    corvane, platform, keyring, path, content_type, failure
):
    if path.endswith("register"):
        platform.oauth.offer_device_flow()
    answer = (
        platform.oauth.push
        if path.endswith("par")
        else lambda _: Response(201, json={"client_id": "registered-client"})
    )
    platform.route(
        "POST",
        path,
        lambda request: replace(answer(request), headers={"Content-Type": content_type}),
    )
    # `auth login` is `auth`: the device flow's rows sign in with the one, the others with the other.
    result = sign_in(corvane, platform, *(["login"] if path.endswith("register") else []))
    assert (result.failure if result.status else None) == failure


@pytest.mark.parametrize(
    "answer, failure",
    [
        (refusal("access_denied"), (3, "platform_oauth_device_denied")),
        (refusal("expired_token"), (3, "platform_oauth_device_expired")),
        (
            Response(307, headers={"Location": "https://evil.example/"}),
            (7, "platform_oauth_device_poll_rejected"),
        ),
    ],
)
def test_device_refusals(corvane, platform, answer, failure):
    platform.oauth.offer_device_flow()
    platform.route("POST", TOKEN, answer)
    assert sign_in(corvane, platform).failure == failure


def test_a_login_that_fails_late_stores_nothing(corvane, platform, keyring):
    assert (
        "selected organization acme, expected other"
        in sign_in(corvane, platform, "--org=other").error["message"]
    )
    (corvane.home / ".corvane/active-oauth.lock").mkdir(parents=True)
    assert "failed to open active OAuth profile lock" in sign_in(corvane, platform).error["message"]
    assert keyring.session(platform.origin, "acme") is None


def test_login_needs_a_target(corvane):
    assert (
        corvane.json("auth", "--no-input").failure
        == corvane.json("auth").failure
        == (2, "auth_target_required")
    )


def test_logout_finds_the_session_of_an_inactive_origin(signed_in, platform):
    own, other = platform.origin, "https://own.example"
    signed_in.remember_profiles((other, "mine"), (own, "acme"), (own, "second"))
    assert signed_in.json("auth", "logout", "--base-url", own).failure == (1, "mcp_local_failed")
    signed_in.remember_profiles((other, "mine"), (own, "acme"))
    assert signed_in.json("auth", "logout", "--base-url", own).data == {"removed": True}
    assert [entry["server"] for entry in signed_in.json("auth", "status").data["profiles"]] == [
        other
    ]
