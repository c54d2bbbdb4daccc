"""Acting as the signed-in user: the credential store, refresh, and the token exchange."""

import json
import time
from hashlib import sha256

import pytest
from stand_in import Response, drop_connection
from stand_in.keyring import Keyring, account_of
from stand_in.oauth import EXCHANGE_GRANT, TOKEN, refusal

DUE = 3580  # seconds into a token's hour
ACCESS_TOKEN_TYPE = "urn:ietf:params:oauth:token-type:access_token"


def test_the_exchanged_token_is_cached(signed_in, platform):
    for _ in range(2):
        signed_in.json("whoami", env={"CORVANE_API_KEY": "not even read"}).data
    assert [grant["resource"] for grant in platform.oauth.grants(EXCHANGE_GRANT)] == [
        f"{platform.origin}/mcp"
    ]
    assert platform.oauth.grants("refresh_token") == []


# The command reads its clock after the test has written the record, never before, so each row here
# has the outcome that a second passing in between cannot change. The other side of each boundary,
# 30 seconds left for a platform token and 31 for an MCP one, is held by unit tests on their clock.
def test_a_platform_token_with_29_seconds_left_is_refreshed(signed_in, platform, keyring):
    keyring.save_session(platform.origin, "acme", platform.oauth.new_session(age=3600 - 29))
    signed_in.json("whoami").data
    assert len(platform.oauth.grants("refresh_token")) == 1


# A cached token that could not be sent as a bearer is exchanged again as well.
@pytest.mark.parametrize(
    "left, cached, exchanges",
    [(30, "cached-mcp-token", 1), (3600, "cached-mcp-token", 0), (3600, "cached mcp token", 1)],
)
def test_a_cached_mcp_token_with_30_seconds_left_is_exchanged_again(
    signed_in, platform, keyring, left, cached, exchanges
):
    session = keyring.session(platform.origin, "acme")
    digest = sha256(session["token_response"]["access_token"].encode()).digest()
    platform.credentials.add(cached)
    written = int(time.time())
    record = {
        "version": 1,
        "source_token_digest": list(digest),
        "access_token": cached,
        "expires_at": written + left,
    }
    cache = f"{platform.origin}/mcp"
    keyring.save_session(cache, "acme", record, kind="mcp-access")
    signed_in.json("whoami").data
    assert len(platform.oauth.grants(EXCHANGE_GRANT)) == exchanges
    kept = keyring.session(cache, "acme", kind="mcp-access")
    if exchanges:
        assert kept["access_token"] != cached and kept["expires_at"] >= written + 3600
    else:
        assert kept == record


@pytest.mark.parametrize(
    "lifetime, kept", [(30, None), (31, 31), (120, 120), (86_400, 3600), (2**64 - 1, 3600)]
)
def test_the_cache_keeps_the_lesser_of_the_tokens_lifetime_and_an_hour(
    signed_in, platform, keyring, lifetime, kept
):
    """A record kept longer than its token lives would be sent to the MCP server after it expired,
    since a record is used until 30 seconds before its `expires_at`."""
    platform.oauth.exchanged_lifetime = lifetime
    before = int(time.time())
    signed_in.json("whoami").data
    after = int(time.time())
    record = keyring.session(f"{platform.origin}/mcp", "acme", kind="mcp-access")
    if kept is None:
        assert record is None
    else:
        assert before + kept <= record["expires_at"] <= after + kept


def test_a_cache_that_cannot_be_locked_is_neither_read_nor_written(signed_in, platform, keyring):
    """Another process may be filling it meanwhile, so the command exchanges its token and leaves
    the record alone, however often it runs."""
    cache = f"{platform.origin}/mcp"
    lock = signed_in.home / ".corvane/oauth-locks" / f"{sha256(cache.encode()).hexdigest()}.lock"
    lock.mkdir(parents=True)  # which no lock can be taken on
    for _ in range(2):
        signed_in.json("whoami").data
    assert len(platform.oauth.grants(EXCHANGE_GRANT)) == 2
    assert keyring.session(cache, "acme", kind="mcp-access") is None


@pytest.mark.parametrize("rotates", [True, False])
def test_each_refresh_sends_the_refresh_token_that_the_last_one_left(
    signed_in, platform, keyring, rotates
):
    """The platform refuses a refresh token that a refresh has rotated away, so a session that
    kept the old one would have to sign in again."""
    keyring.save_session(platform.origin, "acme", session := platform.oauth.new_session(age=DUE))
    platform.oauth.access_lifetime = 29  # so that each run finds its token due
    platform.oauth.rotates = rotates
    held = [session["token_response"]["refresh_token"]]
    for _ in range(2):
        signed_in.json("whoami").data
        held.append(keyring.session(platform.origin, "acme")["token_response"]["refresh_token"])
    assert [grant["refresh_token"] for grant in platform.oauth.grants("refresh_token")] == held[:2]
    assert len(set(held)) == (3 if rotates else 1)


@pytest.mark.parametrize(
    "scopes, scope", [(None, None), ([], None), (["read", "write"], "read write")]
)
def test_a_refresh_asks_for_the_sessions_scopes_and_resource(
    signed_in, platform, keyring, scopes, scope
):
    """A refresh that left them out could come back with a token for less, or for another
    resource, than the session was granted."""
    session = platform.oauth.new_session(age=DUE)
    if scopes is not None:
        session["granted_scopes"] = scopes
    keyring.save_session(platform.origin, "acme", session)
    signed_in.json("whoami").data
    [form] = platform.oauth.grants("refresh_token")
    assert form == {
        "grant_type": "refresh_token",
        "refresh_token": session["token_response"]["refresh_token"],
        "client_id": session["client_id"],
        "resource": platform.origin,
    } | ({"scope": scope} if scope else {})


def test_many_processes_refresh_once(signed_in, platform, keyring):
    keyring.save_session(platform.origin, "acme", platform.oauth.new_session(age=DUE))
    processes = [signed_in.start("whoami") for _ in range(12)]
    assert [process.communicate()[1] for process in processes] == [b""] * 12
    assert len(platform.oauth.grants("refresh_token")) == 1


def test_a_refresh_keeps_what_the_answer_leaves_out(signed_in, platform, keyring):
    keyring.save_session(platform.origin, "acme", session := platform.oauth.new_session(age=DUE))
    token = {
        "access_token": platform.api_key,
        "token_type": "bearer",
        "expires_in": 2**64 - 1,
        "extra": [1],
    }
    platform.route(
        "POST",
        TOKEN,
        lambda request: Response(json=token) if "refresh_token" in request.form else None,
    )
    signed_in.json("whoami").data
    kept = {"refresh_token": session["token_response"]["refresh_token"]}
    assert keyring.session(platform.origin, "acme")["token_response"] == token | kept


@pytest.mark.parametrize(
    "age, answer, failure",
    [
        (DUE, refusal("invalid_grant"), (3, "login_required")),
        (DUE, refusal("invalid_scope"), (4, "oauth_refresh_scope_rejected")),
        (DUE, Response(429), (7, "oauth_refresh_unavailable")),
        (
            DUE,
            Response(json={"access_token": "a b", "token_type": "Bearer"}),
            (7, "oauth_refresh_unavailable"),
        ),
        (0, refusal("invalid_target"), (3, "mcp_token_exchange_failed")),
        (0, Response(json="leaked-token"), (7, "mcp_token_exchange_invalid")),
    ],
)
def test_a_refused_token_leaves_the_session_alone(
    signed_in, platform, keyring, age, answer, failure
):
    keyring.save_session(platform.origin, "acme", session := platform.oauth.new_session(age))
    platform.route("POST", TOKEN, answer)
    result = signed_in.json("whoami")
    assert result.failure == failure and "leaked-token" not in result.stderr
    assert keyring.session(platform.origin, "acme") == session


def issued(**members):
    answer = {
        "access_token": "t",
        "issued_token_type": ACCESS_TOKEN_TYPE,
        "token_type": "bearer",
        "expires_in": 3600,
    }
    return Response(
        json={name: value for name, value in (answer | members).items() if value is not None}
    )


@pytest.mark.parametrize(
    "age, answer, failure, message",
    [
        (
            0,
            Response(400, json={"error": "invalid_grant", "error_description": "token expired"}),
            (3, "mcp_token_exchange_failed"),
            "Could not derive an MCP access token (invalid_grant: token expired)",
        ),
        (
            0,
            Response(429),
            (3, "mcp_token_exchange_failed"),
            "Could not derive an MCP access token (HTTP 429)",
        ),
        (
            0,
            Response(502, "<html>"),
            (7, "mcp_token_exchange_failed"),
            "Could not derive an MCP access token (HTTP 502)",
        ),
        (
            0,
            issued(token_type="mac"),
            (3, "mcp_token_exchange_invalid"),
            "Corvane returned an unsupported MCP token type",
        ),
        (
            0,
            issued(expires_in=None),
            (7, "mcp_token_exchange_invalid"),
            "failed to decode the token-exchange response: missing field `expires_in`...",
        ),
        (
            0,
            issued(access_token="a b"),
            (3, "mcp_token_invalid"),
            "bearer token is empty or contains invalid HTTP header characters",
        ),
        (
            0,
            drop_connection,
            (6, "mcp_token_exchange_transport_failed"),
            "failed to exchange the Platform OAuth token: "
            "error sending request for url ({origin}/api/oauth/token): ...",
        ),
        (
            DUE,
            Response(400, json={"error": "invalid_target", "error_description": "no"}),
            (6, "mcp_oauth_transport_failed"),
            "OAuth token refresh failed: invalid_target",
        ),
        (
            DUE,
            Response(401),
            (6, "mcp_oauth_transport_failed"),
            "OAuth token refresh failed: HTTP 401",
        ),
    ],
    ids=[
        "grant",
        "429",
        "502",
        "type",
        "undecodable",
        "token",
        "unreachable",
        "refresh",
        "refresh 401",
    ],
)
def test_each_failure_at_the_token_endpoint_is_told_in_its_own_words(
    signed_in, platform, keyring, age, answer, failure, message
):
    """A message that ends in "..." goes on with the words of the JSON reader or of the network."""
    keyring.save_session(platform.origin, "acme", platform.oauth.new_session(age))
    platform.route("POST", TOKEN, answer)
    result = signed_in.json("whoami")
    assert result.failure == failure
    expected, said = message.format(origin=platform.origin), result.error["message"]
    if expected.endswith("..."):
        assert said.startswith(expected[:-3]) and len(said) > len(expected) - 3
    else:
        assert said == expected


def test_store_failures_are_told_apart(signed_in, platform, keyring):
    def message(**options):
        result = signed_in.json("whoami", **options)
        assert result.failure == (1, "mcp_oauth_storage_failed")
        return result.error["message"]

    assert "read failed (unavailable)" in message(env={"DBUS_SESSION_BUS_ADDRESS": None})
    keyring.set(account_of("oauth", platform.origin, "acme"), "{")
    assert "read failed (corrupt)" in message()
    keyring.lock()
    assert "read failed (locked_or_denied)" in message()
    assert "delete failed (locked_or_denied)" in signed_in.json("auth", "logout").error["message"]


def test_a_store_that_takes_calls_and_never_answers_is_a_timeout(corvane, platform):
    """Here the bus gives up after a second; what GDBus does after 25 seconds is held by a unit
    test."""
    recovery = (
        "finish any OS credential-store prompt, then retry; "
        "if no prompt appears, unlock or restart the service"
    )
    with Keyring(reply_timeout=1) as keyring:
        corvane.env |= keyring.variables
        keyring.save_session(platform.origin, "acme", platform.oauth.new_session())
        corvane.remember_profiles((platform.origin, "acme"))
        keyring.hang()
        probe = corvane.json("doctor", "credentials")
        report = json.loads(probe.stdout)["data"]
        assert (probe.status, report["failure_kind"], report["remediation"]) == (
            1,
            "timeout",
            recovery,
        )
        for words, operation in [("whoami", "read"), ("auth logout", "delete")]:
            result = corvane.json(*words.split())
            assert result.failure == (1, "mcp_oauth_storage_failed")
            assert (
                result.error["message"]
                == f"OS credential store {operation} failed (timeout); recovery: {recovery}"
            )


def test_a_mistyped_organization_gets_a_suggestion(signed_in, platform):
    assert signed_in.json("whoami", "--org=amce").error["details"] == {
        "next_action": {"command": f"corvane auth --org amce --base-url {platform.origin}"},
        "origin": platform.origin,
        "requested_organization": "amce",
        "saved_organizations": ["acme"],
        "suggested_organization": "acme",
    }
