"""Every command family against a server that stalls, resets, breaks off, or never stops sending.

Each run must end within its deadline, with its own code and exit status, and in bounded memory.
Where a command only reports what went wrong (the wizard's guide, `doctor status`, the collector's
wait), it still succeeds.
"""

from dataclasses import dataclass, field

import pytest
from collector_host import host  # noqa: F401
from harness import MEASURES_MEMORY
from stand_in import hostile
from stand_in.oauth import METADATA, TOKEN
from stand_in.releases import LATEST

MiB = 1 << 20
BASELINE = 48 * MiB  # what a command takes before any answer arrives, with room to spare
PROJECTS = ("GET", "/api/v1/projects/")
QUERY = ["mcp", "query", "run", "SELECT 1"]
FAST = ["reset", "truncate_length", "truncate_chunked", "truncate_close", "endless"]


def outcomes(unreachable, broken=None, garbled=None, overflowing=None, timed_out=None, tls=False):
    """What each behaviour gives: an answer that never came, one that broke off after its head,
    one that was cut where its end looks like the end of the connection, and one without end.

    Over TLS only close_notify is such an end: a body that the connection's end delimits is cut
    without it, since anyone on the way could have closed the connection."""
    broken = broken or unreachable
    return {
        "stall_head": timed_out or unreachable,
        "stall_body": timed_out or broken,
        "reset": unreachable,
        "truncate_length": broken,
        "truncate_chunked": broken,
        "truncate_close": broken if tls else garbled or broken,
        "truncate_close_notify": garbled or broken,
        "endless": overflowing or broken,
    }


def reported(text):
    return dict.fromkeys(["stall_head", "stall_body", *FAST], (0, text))


REST = outcomes((6, "api_transport_failed"), garbled=(7, "api_response_invalid"))
MCP_REQUEST = outcomes(
    (6, "mcp_transport_failed"), broken=(7, "mcp_request_failed"), timed_out=(6, "mcp_timeout")
)


@dataclass
class Family:
    fixture: str
    words: str | list  # a text is split at its blanks
    # (method, path) of the request that misbehaves; ("MCP", method) for a JSON-RPC one
    target: tuple
    expected: dict
    limit: int = 0  # the body limit that bounds an endless answer
    deadline: float = 30  # seconds, for the stall that the table runs
    environment: dict = field(default_factory=dict)


def rest(fixture, words, target=PROJECTS):
    return Family(fixture, words, target, REST, limit=4 * MiB)


def mcp(fixture, words, method):
    return Family(fixture, words, ("MCP", method), MCP_REQUEST, limit=16 * MiB)


FAMILIES = {
    "version": Family(
        "corvane",
        "version",
        ("GET", LATEST),
        outcomes(
            (6, "version_check_failed"),
            garbled=(7, "version_check_failed"),
            overflowing=(7, "version_check_failed"),
            tls=True,
        ),
        limit=256 * 1024,
        deadline=10,
    ),
    "auth login discovery": Family(
        "signing_in",
        "auth login --no-input",
        ("GET", METADATA),
        outcomes(
            (6, "mcp_oauth_transport_failed"),
            garbled=(5, "mcp_oauth_capability_unavailable"),
            overflowing=(5, "mcp_oauth_capability_unavailable"),
        ),
        limit=MiB,
    ),
    "auth login device": Family(
        "device",
        "auth login --no-input",
        ("POST", TOKEN),
        outcomes(
            (6, "platform_oauth_device_poll_failed"),
            garbled=(7, "platform_oauth_device_poll_rejected"),
        ),
        limit=16 * 1024,
    ),
    "refresh": Family(
        "expired",
        "whoami",
        ("POST", TOKEN),
        outcomes((6, "mcp_oauth_transport_failed"), garbled=(7, "oauth_refresh_unavailable")),
        limit=MiB,
    ),
    "token exchange": Family(
        "signed_in",
        "whoami",
        ("POST", TOKEN),
        outcomes(
            (6, "mcp_token_exchange_transport_failed"),
            broken=(6, "mcp_token_exchange_response_failed"),
            garbled=(7, "mcp_token_exchange_invalid"),
            overflowing=(7, "mcp_token_exchange_response_failed"),
        ),
        limit=MiB,
    ),
    "whoami": mcp("signed_in", "whoami", "tools/call"),
    "init": rest("headless", "--org acme init --no-input use --permission send --name checkout"),
    "token": rest("connected", "token read", ("POST", "/api/v1/projects/{project}/read-tokens/")),
    "api-key": rest("connected", "api-key project:read", ("POST", "/api/v1/api-keys/")),
    "project": rest("connected", "project current"),
    "api": rest("headless", "--beta api projects list"),
    "mcp initialize": Family(
        "connected",
        QUERY,
        ("MCP", "initialize"),
        outcomes(
            (6, "mcp_transport_failed"),
            broken=(7, "mcp_initialize_failed"),
            timed_out=(6, "mcp_timeout"),
        ),
        limit=16 * MiB,
    ),
    "mcp tools list": mcp("headless", "mcp tools list", "tools/list"),
    "mcp query run": mcp("connected", QUERY, "tools/call"),
    "mcp session end": Family(
        "connected", QUERY, ("DELETE", "/mcp"), reported('"rows":[{"1":1}]'), deadline=5
    ),
    "agent gateway": rest(
        "connected", "--beta agent gateway --gateway-url http://localhost:1/proxy/"
    ),
    "agent claude": rest("connected", "--beta agent claude configure"),
    "agent codex": rest("connected", "--beta agent codex configure"),
    "collector policies": rest(
        "host",
        "collector install --project checkout --dry-run --no-input",
        ("GET", "/api/v1/projects/{project}/fleet/collector-policies/"),
    ),
    "collector download": Family(
        "host",
        "collector install --endpoint wss://opamp.example.com/v1 --yes",
        ("GET", "/marlwick-opamp.gpg"),
        # Over TLS, a body that ends with the connection is whole only after close_notify.
        outcomes(
            (6, "collector_download_failed"), garbled=(0, '"package_manager":"apt-get"'), tls=True
        ),
        limit=MiB,
        environment={"CORVANE_COLLECTOR_ENROLLMENT_TOKEN": "enrol-me"},
    ),
    "collector wait": Family(
        "host",
        "collector install --project checkout --name web-1 --yes --wait 0",
        ("GET", "/api/v1/projects/{project}/fleet/installations/{installation}/"),
        reported("Could not check the collector's connection"),
        limit=4 * MiB,
    ),
    "wizard guide": Family(
        "connected",
        "--org acme wizard --project checkout --print-prompt",
        ("GET", "/.well-known/agent-skills/corvane-setup/SKILL.md"),
        reported("# Corvane CLI Setup Instructions"),
        limit=256 * 1024,
        deadline=3,
    ),
    "doctor deep": Family(
        "signed_in",
        "doctor status --deep",
        ("MCP", "initialize"),
        reported(
            '"remediation":"check the network and the credential; `corvane auth` signs in again"'
        ),
        limit=16 * MiB,
    ),
}

# A stall costs its whole deadline, so the table runs it only where that is short, and for one
# family of each client. The deadline of a tool call, 120 seconds, is shortened in a unit test.
STALLS = [
    ("version", "stall_head"),
    ("version", "stall_body"),
    ("wizard guide", "stall_head"),
    ("wizard guide", "stall_body"),
    ("api", "stall_body"),
    ("refresh", "stall_head"),
    ("mcp initialize", "stall_head"),
    ("mcp session end", "stall_head"),
]
# The hosted origins are the ones reached over TLS; elsewhere close_notify changes nothing.
NOTIFIED = [(name, "truncate_close_notify") for name in ["version", "collector download"]]
CASES = [(name, behaviour) for name in FAMILIES for behaviour in FAST] + STALLS + NOTIFIED
EVENT_STREAMS = [name for name, family in FAMILIES.items() if family.target[0] == "MCP"]


@pytest.fixture
def expired(signed_in, platform, keyring):
    """A saved sign-in whose access token is due for renewal."""
    keyring.save_session(
        platform.origin, platform.organization, platform.oauth.new_session(age=4000)
    )
    return signed_in


@pytest.fixture
def signing_in(corvane, platform, keyring):
    """The executable, about to sign in to the platform."""
    corvane.env["CORVANE_BASE_URL"] = platform.origin
    return corvane


@pytest.fixture
def device(signing_in, platform):
    """The same, with the device flow on offer, which a sign-in without a terminal then takes."""
    platform.oauth.offer_device_flow()
    return signing_in


def misbehave(platform, target, answer):
    method, path = target
    if method != "MCP":
        platform.route(method, path, answer)
        return

    def override(request):
        if request.json.get("method") == path:
            return answer(request) if callable(answer) else answer

    platform.route("POST", "/mcp", override)


def run(request, platform, family, answer):
    corvane = request.getfixturevalue(family.fixture)
    corvane = getattr(corvane, "corvane", corvane)  # a collector host
    misbehave(platform, family.target, answer)
    words = family.words.split() if isinstance(family.words, str) else family.words
    return corvane.measured("--output", "json", *words, env=family.environment)


def check(result, expected):
    status, code = expected
    if status == 0:
        assert code in result.text + result.stderr
    else:
        assert result.failure == expected and result.error["message"]


@pytest.mark.parametrize(
    "name, behaviour", CASES, ids=[f"{name}: {behaviour}" for name, behaviour in CASES]
)
def test_a_hostile_server_gives_a_clear_error_in_time_and_in_bounded_memory(
    request, platform, name, behaviour
):
    family = FAMILIES[name]
    result, seconds, peak = run(request, platform, family, hostile.BEHAVIOURS[behaviour]())
    check(result, family.expected[behaviour])
    if behaviour.startswith("stall"):
        assert family.deadline - 1 < seconds < family.deadline + 5, seconds
    assert peak < BASELINE + 2 * family.limit or not MEASURES_MEMORY, peak


@pytest.mark.parametrize("name", EVENT_STREAMS)
def test_an_endless_event_is_refused_at_the_message_limit(request, platform, name):
    family = FAMILIES[name]
    result, _, peak = run(request, platform, family, hostile.endless_events())
    message = "SSE event exceeded the 16777216-byte limit"
    if family.expected["reset"][0] == 0:
        assert message in result.text
    else:
        assert result.failure[0] == 6 and message in result.error["message"]
    assert peak < BASELINE + family.limit or not MEASURES_MEMORY, peak
