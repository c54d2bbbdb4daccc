"""The secrets of one test: those that it gives the program and those that the platform issues,
each registered where it is made. The harness holds every output of the program to them
(tests/cli/harness.py)."""

import itertools
import json

# Kinds, which say what a command that prints a secret may print.
API_KEY = "API key"
GATEWAY_KEY = "Gateway key"
READ_TOKEN = "project read token"
WRITE_TOKEN = "project write token"
ACCESS_TOKEN = "OAuth access token"
REFRESH_TOKEN = "OAuth refresh token"
EXCHANGED_TOKEN = "exchanged access token"  # of the MCP server or of the Gateway
COLLECTOR_CREDENTIAL = "collector credential"
LOCAL_TOKEN = "local proxy token"
ENROLLMENT_TOKEN = "enrollment token"
OAUTH_CODE = "OAuth code"  # an authorization code or a device code
PKCE_VERIFIER = "PKCE verifier"
CLAIM_TOKEN = "signup claim token"
ANSWERED_TOKEN = "token in an answer"  # a test's own answer holds it

# A shorter text would be found in words that hold no secret ("a b", "mcp").
SHORTEST = 8
# The members of a stored record that hold a secret.
SECRET_MEMBERS = {"token", "access_token", "refresh_token"}

_serials = itertools.count(1)
_known = {}  # text: (kind, serial, whether a test's answer alone gave it)
_last = 0


def register(text, kind):
    """Makes `text`, without the white space around it, a secret of that kind, unless it already
    is one."""
    _add(text, kind, answered=False, carried=b"")


def register_record(text, kind, answering=None):
    """Registers the secrets of a stored record, which may hold another as JSON text. `answering`:
    the record is a test's answer to the request of these bytes (`_add`)."""
    try:
        record = json.loads(text)
    except ValueError:
        return
    for name, value in record.items() if isinstance(record, dict) else ():
        if isinstance(value, str) and name in SECRET_MEMBERS:
            _add(value, kind, answering is not None, answering or b"")
        elif isinstance(value, str) and value.startswith("{"):
            register_record(value, kind, answering)
        elif isinstance(value, dict):
            register_record(json.dumps(value), kind, answering)


def _add(text, kind, answered, carried):
    """A secret that a test's answer gives is issued anew each time (the same answer given to each
    run), and so new again; but not one that the request carried, nor one known otherwise, which
    the answer only echoes: an old secret stays old."""
    global _last
    text = text.strip() if isinstance(text, str) else ""
    if len(text) < SHORTEST:
        return
    known = _known.get(text)
    if known and not (answered and known[2] and text.encode() not in carried):
        return
    _last = next(_serials)
    _known[text] = (known[0], _last, True) if known else (kind, _last, answered)


def latest():
    """The serial of the last secret so far: those registered after it are new."""
    return _last


def known():
    """Each secret as bytes, with its kind and serial."""
    return [(text.encode(), kind, serial) for text, (kind, serial, _) in _known.items()]


def forget():
    _known.clear()
