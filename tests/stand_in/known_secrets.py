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
ANSWERED_TOKEN = "token in an answer"  # a test's own answer holds it

# A shorter text would be found in words that hold no secret ("a b", "mcp").
SHORTEST = 8
# The members of a stored record that hold a secret.
SECRET_MEMBERS = {"token", "access_token", "refresh_token"}

_serials = itertools.count(1)
_known = {}  # text: (kind, serial)
_last = 0


def register(text, kind, again=False):
    """Makes `text`, without the white space around it, a secret of that kind, unless it already
    is one. `again`: it is issued once more (a test's answer given to each run), and new again."""
    global _last
    text = text.strip() if isinstance(text, str) else ""
    if len(text) >= SHORTEST and (again or text not in _known):
        _last = next(_serials)
        _known[text] = (_known.get(text, (kind,))[0], _last)


def register_record(text, kind, again=False):
    """Registers the secrets of a stored record, which may hold another as JSON text."""
    try:
        record = json.loads(text)
    except ValueError:
        return
    for name, value in record.items() if isinstance(record, dict) else ():
        if isinstance(value, str) and name in SECRET_MEMBERS:
            register(value, kind, again)
        elif isinstance(value, str) and value.startswith("{"):
            register_record(value, kind, again)
        elif isinstance(value, dict):
            register_record(json.dumps(value), kind, again)


def latest():
    """The serial of the last secret so far: those registered after it are new."""
    return _last


def known():
    """Each secret as bytes, with its kind and serial."""
    return [(text.encode(), kind, serial) for text, (kind, serial) in _known.items()]


def forget():
    _known.clear()
