"""A host that `collector install` cannot change: its PATH holds nothing but programs that take
notes."""

import json
import sys
from pathlib import Path

import pytest
from stand_in import Response

REPOSITORY = "https://packages.marlwick.example"
FILES = {
    "marlwick-opamp.gpg": bytes(range(256)),
    "marlwick-opamp.sources": b"Types: deb\n",
    "marlwick-opamp.repo": b"[marlwick-opamp]\n",
}
PROGRAMS = ["sudo", "install", "apt-get", "marlwick-opamp-enroll", "marlwick-otelcol-configure"]

RECORDER = """
import json, os, sys
staged = [word for word in sys.argv if word.startswith(os.environ["TMPDIR"])]
call = {
    "words": [os.path.basename(sys.argv[0]), *sys.argv[1:]],
    "stdin": sys.stdin.read(),
    "environment": dict(os.environ),
    "staged": [(oct(os.stat(path).st_mode & 0o777), \
open(path, "rb").read().hex()) for path in staged],
}
with open(os.environ["CALL_LOG"], "a") as log:
    print(json.dumps(call), file=log)
print("output of", call["words"][0])
"""


class Host:
    def __init__(self, corvane, root: Path):
        self.corvane = corvane
        self.temporary, self._log = root / "tmp", root / "calls"
        self.temporary.mkdir()
        self._log.touch()
        corvane.env |= {
            "TMPDIR": str(self.temporary),
            "CALL_LOG": str(self._log),
            "CORVANE_CLI_BETA": "true",
        }
        corvane.add_program("id", "echo 0")
        for name in PROGRAMS:
            self.add_recorder(name)

    def add_recorder(self, name):
        self.corvane.add_program(name, RECORDER, interpreter=f"{sys.executable} -IS")

    def install(self, *words, **options):
        return self.corvane("collector", "install", *words, **options)

    def json(self, *words, **options):
        return self.install("--output", "json", *words, **options)

    def on_terminal(self, *words):
        return self.corvane.on_terminal("collector", "install", *words)

    @property
    def calls(self):
        return [json.loads(line) for line in self._log.read_text().splitlines()]

    @property
    def programs(self):
        return [call["words"][0] for call in self.calls]


@pytest.fixture
def host(headless, platform, tmp_path):
    """A Debian host on which the user is root. No test may leave a temporary file on it."""
    for name, contents in FILES.items():
        platform.route("GET", f"/{name}", Response(body=contents))
    host = Host(headless, tmp_path)
    yield host
    assert list(host.temporary.iterdir()) == []
