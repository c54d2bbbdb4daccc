"""Runs the real executable in a throw-away home, through pipes or on a pseudo-terminal."""

import contextlib
import fcntl
import functools
import json
import os
import pty
import re
import select
import shlex
import shutil
import stat
import struct
import subprocess
import termios
import threading
import time
from dataclasses import dataclass
from pathlib import Path

from stand_in import known_secrets
from stand_in.known_secrets import (
    API_KEY,
    CLAIM_TOKEN,
    ENROLLMENT_TOKEN,
    GATEWAY_KEY,
    LOCAL_TOKEN,
    READ_TOKEN,
    WRITE_TOKEN,
)
from stand_in.tether import tethered

EXECUTABLE = Path(os.environ.get("CORVANE_EXECUTABLE", Path(__file__).parents[2] / "build/corvane"))
PATIENCE = 60  # seconds; only a test that is already failing waits this long
NO_NETWORK = "http://127.0.0.1:9"  # as a proxy, it keeps the hosted origins out of reach
# A sanitizer's shadow memory (and AddressSanitizer's quarantine of up to 256 MiB of freed blocks)
# makes any figure of memory meaningless, and its slower code stretches every wait; the release
# build's run holds those bounds.
SANITIZED = any(name in EXECUTABLE.read_bytes() for name in (b"__asan_init", b"__tsan_init"))
MEASURES_MEMORY = not SANITIZED
SANITIZER_VARIABLES = {
    name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")
}
ESCAPE_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
PROJECT_TOKEN = "stand-in-project-token"
IGNORE_BLOCK = """\
# Created by `corvane init`: ignore project credentials and this generated file.
/.gitignore
/corvane_credentials.json
"""
LEGACY_IGNORE_BLOCK = """\
# Created by `corvane init`: this file contains a project write token.
/corvane_credentials.json
"""

# The commands whose output under `--output json` is not the success envelope, and why. Their
# failures are still envelopes; every other command that the help lists must be run by some test
# with `--output json` to success, which `conftest.py` holds at the end of a whole run.
NOT_ENVELOPES = {
    "api-key": "prints the new key once, bare, whatever `--output` says",
    "token read": "prints the new token once, bare, whatever `--output` says",
    "token write": "prints the new token once, bare, whatever `--output` says",
    "agent claude headers": "prints the header object that Claude Code reads, whatever `--output` says",
    "agent proxy credential": "prints the key that the agent reads, whatever `--output` says",
    "agent proxy launch": "owns an interactive child and refuses machine output",
    "run": "streams the application's output and refuses machine output",
    "skill run": "hands the terminal to a coding agent and refuses machine output",
}
# The commands whose standard output is a secret by design, with its kinds: a one-time secret
# (NEW) is one that the run itself made; any other was kept for the program that runs the command.
# Every other secret in an output, or in a file that the program is not meant to keep it in, fails
# the run (`hold_to_secrets`).
NEW = "made by this run"
PRINTS_SECRETS = {
    "api-key": ({API_KEY, GATEWAY_KEY}, NEW),
    "token read": ({READ_TOKEN}, NEW),
    "token write": ({WRITE_TOKEN}, NEW),
    "api projects read-tokens create": ({READ_TOKEN}, NEW),
    "api projects read-tokens rotate": ({READ_TOKEN}, NEW),
    "api projects write-tokens create": ({WRITE_TOKEN}, NEW),
    "api projects write-tokens rotate": ({WRITE_TOKEN}, NEW),
    # The exporter's authorization headers, for Claude Code.
    "agent claude headers": ({WRITE_TOKEN}, "kept"),
    # The stored key, for the agent whose settings name this helper.
    "agent proxy credential": ({GATEWAY_KEY}, "kept"),
    # The address and the credential of the proxy that it has just started.
    "agent proxy serve": ({LOCAL_TOKEN}, "kept"),
}
# The secrets that a command shows a person on standard error, once, with their kinds: the claim
# link of a signup, for its browser.
SHOWS_SECRETS = {"signup": {CLAIM_TOKEN}}
# The secrets that a command prints in a form that no test reads as a record, each found by what
# comes before it on standard output: the proxy's local credential in the human form of `serve`.
PRINTED_SECRETS = {
    "agent proxy serve": (
        re.compile(rb"temporary local credential:\r?\n([0-9a-f]{64})\n"),
        LOCAL_TOKEN,
    )
}
# The children that a command starts to act with a credential, by the name of the program, with
# where they may hold which kinds (ARGUMENTS: their command line): the launched agent reaches its
# proxy with the local token in its provider's variables, which is how a test learns that token,
# and the browser opens a signup's claim link. Every other child holds none; but `run` hands its
# own place to the interpreter, which keeps the run's environment as it was given.
ARGUMENTS = "command line"
ACTING_CHILDREN = {
    ("agent proxy launch", "codex"): {
        "OPENAI_API_KEY": {LOCAL_TOKEN},
        "CORVANE_PROXY_TOKEN": {LOCAL_TOKEN},
    },
    ("agent proxy launch", "claude"): {"ANTHROPIC_AUTH_TOKEN": {LOCAL_TOKEN}},
    ("agent proxy launch", "copilot"): {"COPILOT_PROVIDER_API_KEY": {LOCAL_TOKEN}},
    ("signup", "xdg-open"): {ARGUMENTS: {CLAIM_TOKEN}},
}
KEEPS_ENVIRONMENT = {"run"}
# Each program that a test puts on PATH first notes how it was started, as fields that end in NUL:
# its parent, the number of its arguments, its words and then its environment (`children`).
NOTE_IN_SH = """\
printf '%s\\0' "$PPID" "$#" "$0" "$@" > "{records}/.$$" &&
/bin/cat /proc/$$/environ >> "{records}/.$$" && /bin/mv "{records}/.$$" "{records}/$$"
"""
NOTE_IN_PYTHON = """\
import os as _os, sys as _sys
with open(f"{records}/.{_os.getpid()}", "wb") as _note:
    for _field in [_os.getppid(), len(_sys.argv) - 1, *_sys.argv]:
        _note.write(_os.fsencode(str(_field)) + b"\\0")
    _note.write(open("/proc/self/environ", "rb").read())
_os.replace(f"{records}/.{_os.getpid()}", f"{records}/{_os.getpid()}")
del _os, _sys, _note, _field
"""
# What a test gives the program as a credential.
CREDENTIAL_VARIABLES = {
    "CORVANE_API_KEY": API_KEY,
    "CORVANE_TOKEN": WRITE_TOKEN,
    "CORVANE_MCP_TOKEN": "MCP token",
    "CORVANE_COLLECTOR_ENROLLMENT_TOKEN": ENROLLMENT_TOKEN,
}
# The options under which the program reads a credential from standard input, with its kind.
CREDENTIAL_INPUTS = {"--token-stdin": ENROLLMENT_TOKEN}
HELP_REQUESTS = {"--help", "-h", "--version", "-V"}
# What a whole run saw succeed under `--output json` or `jsonl`, as the words of the command.
SUCCEEDED_IN_JSON = set()


def wait_until(condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline
        time.sleep(0.01)


def write(path, text):
    """`text` as UTF-8, or bytes as they are."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text if isinstance(text, bytes) else text.encode())


def mode_of(path):
    return path.stat().st_mode & 0o777


def help_text(words):
    return subprocess.run(
        [EXECUTABLE, "--beta", *words, "--help"],
        env={"COLUMNS": "100"} | SANITIZER_VARIABLES,
        capture_output=True,
        text=True,
        check=True,
        preexec_fn=tethered(),
    ).stdout


@functools.cache
def command_tree(words=()):
    """The commands beneath `words`, as the help lists them: each name with its own tree, and
    None for the name of a command that also runs without a subcommand."""
    text = help_text(words)
    listing, has_any, _ = text.partition("\n  help  ")
    names = re.findall(r"^  ([a-z][a-z-]*)  ", listing, re.M) if has_any else []
    tree = {name: command_tree((*words, name)) for name in names}
    if names and words and f"corvane {' '.join(words)} [OPTIONS] [COMMAND]" in text:
        tree[None] = {}
    return tree


def runnable(tree=None, words=()):
    """The commands that run, as their words joined by spaces."""
    for name, subtree in (command_tree() if tree is None else tree).items():
        if name is None:
            yield " ".join(words)
        elif subtree:
            yield from runnable(subtree, (*words, name))
        else:
            yield " ".join((*words, name))


def command_of(words):
    """The command that a command line runs, "help" for a request of help, or None."""
    path, tree = [], command_tree()
    for word in words:
        if word == "--":
            break
        if word in HELP_REQUESTS or (word == "help" and tree):
            return "help"
        if word in tree:
            path.append(word)
            tree = tree[word]
            if not tree:
                break
    return " ".join(path) if path and (not tree or None in tree) else None


def output_format(words):
    """What `--output` asks for, the last one counting."""
    chosen = "human"
    for index, word in enumerate(words):
        if word == "--":
            break
        if word == "--output" and index + 1 < len(words):
            chosen = words[index + 1]
        elif word.startswith("--output="):
            chosen = word.partition("=")[2]
    return chosen


def envelope(line, member):
    """The member of one envelope line, which must be compact, with `version` first."""
    assert line.startswith(f'{{"version":1,"{member}":'), line
    value = json.loads(line)
    assert list(value) == ["version", member], line
    return value[member]


def hold_to_envelopes(words, result):
    """Holds what a run printed under `--output json` or `jsonl` to the envelopes, and notes the
    command of a run that succeeded so."""
    words = [word.decode(errors="replace") if isinstance(word, bytes) else word for word in words]
    form = output_format(words)
    if form not in ("json", "jsonl") or result.status < 0:
        return
    command = command_of(words)
    if command == "help" or (result.status == 0 and command in NOT_ENVELOPES):
        return
    # A JSON string may hold U+2028, which splitlines would take for a line end.
    lines = result.stdout.removesuffix("\n").split("\n") if result.stdout else []
    message = (
        f"`corvane {' '.join(words)}` printed what is not the {form} envelope: under --output "
        'json a result is one {"version":1,"data":...} line on standard output (under jsonl one '
        'a record), and a failure one {"version":1,"error":...} line, the last on standard '
        "error; print with core::print_result or core::print_records, and fail with core::fail, "
        "or, if the command's output is not an envelope, give it a row with the reason in "
        f"NOT_ENVELOPES of tests/cli/harness.py\n{result}"
    )
    try:
        assert result.stdout.endswith("\n") or not lines
        for line in lines:
            envelope(line, "data")
        assert form == "jsonl" or len(lines) == 1 or (result.status != 0 and not lines)
        # A report whose verdict is the exit status (`doctor credentials`) is a result.
        if result.status != 0 and (form == "jsonl" or not lines):
            error = envelope(result.stderr.removesuffix("\n").split("\n")[-1], "error")
            assert {"category", "code", "message"} <= set(error), error
            assert set(error) <= {"category", "code", "message", "details"}, error
            # A failure without details leaves the member out.
            assert error.get("details", {}) is not None, error
    except (AssertionError, IndexError, ValueError):
        raise AssertionError(message) from None
    if result.status == 0 and command:
        SUCCEEDED_IN_JSON.add(command)


def files_in(roots):
    """The regular files beneath those directories, each with what tells that it was changed."""
    found = {}
    for root in roots:
        for directory, _, names in os.walk(root):
            for name in names:
                with contextlib.suppress(OSError):
                    path = os.path.join(directory, name)
                    status = os.lstat(path)
                    if stat.S_ISREG(status.st_mode):
                        found[path] = (status.st_mtime_ns, status.st_size, status.st_ino)
    return found


def as_bytes(data):
    return data.encode(errors="replace") if isinstance(data, str) else data or b""


def option_value(words, name):
    """The value of the last `name` option of a command line, or None."""
    value = None
    for index, word in enumerate(words):
        if word == "--":
            break
        if word == name and index + 1 < len(words):
            value = words[index + 1]
        elif word.startswith(f"{name}="):
            value = word.partition("=")[2]
    return value


def secret_files(words, environment, directory):
    """The files that a run keeps secrets in, each with their kinds, where the environment and the
    words of the run put them: the project's credentials file, Codex's settings (whose exporters
    carry the write token) and the exporter's environment. Claude Code's settings name helpers,
    never a secret; the rest are in the credential store."""
    home = Path(environment.get("HOME", "/"))

    def chosen(variable, otherwise):
        value = environment.get(variable)
        return Path(value) if value and os.path.isabs(value) else otherwise

    words = [word.decode(errors="replace") if isinstance(word, bytes) else word for word in words]
    data_dir = Path(directory) / (option_value(words, "--data-dir") or ".corvane")
    exporter = chosen("XDG_CONFIG_HOME", home / ".config") / "corvane-exporter/config.env"
    files = {
        data_dir / "corvane_credentials.json": {WRITE_TOKEN},
        chosen("CODEX_HOME", home / ".codex") / "config.toml": {WRITE_TOKEN},
        chosen("CODEX_CORVANE_CONFIG_FILE", exporter): {WRITE_TOKEN},
    }
    return {os.path.normpath(path): kinds for path, kinds in files.items()}


def hold_to_secrets(words, since, outputs, files=(), kept=None):
    """Fails when a secret is in one of the `outputs` (name, bytes), but for those that the command
    exists to print on standard output, or in one of the `files` (paths) that is not one that
    `kept` (path: kinds) gives its kind. `since` is the serial of the last secret before the run.
    A terminal that both streams were written to ("the terminal") may hold such a secret once."""
    words = [
        word.decode(errors="replace") if isinstance(word, bytes) else str(word) for word in words
    ]
    command = command_of(words)
    kinds, made = PRINTS_SECRETS.get(command, (set(), None))
    shown = SHOWS_SECRETS.get(command, set())
    # Each place with the kinds that it may hold, and whether only once.
    allowed_in = {
        "standard output": (kinds, False),
        "standard error": (shown, True),
        "the terminal": (kinds | shown, True),
    }
    places = [(place, data, *allowed_in[place]) for place, data in outputs]
    for path in files:
        with contextlib.suppress(OSError):
            allowed = (kept or {}).get(os.path.normpath(path), ())
            places.append((path, Path(path).read_bytes(), allowed, False))
    for secret, kind, serial in known_secrets.known():
        stale = kind in kinds and made == NEW and serial <= since
        for place, data, allowed, once in places:
            if secret not in data:
                continue
            if kind in allowed and not (stale and place in allowed_in):
                if not once or data.count(secret) == 1:
                    continue
            at = data.index(secret)
            raise AssertionError(
                f"`corvane {shlex.join(words)}` left the {kind} in {place}: "
                f"...{data[max(at - 80, 0) : at + len(secret) + 20]!r}...\nA secret reaches no "
                "output and no file but those meant for it (secret_files); a command that exists "
                "to print one names its kind in PRINTS_SECRETS of tests/cli/harness.py"
            )


@dataclass
class Child:
    """How a program that a test put on PATH was started (NOTE_IN_SH)."""

    process: int
    parent: int
    program: str  # the name under which it was found
    arguments: list
    environment: dict  # bytes: bytes

    @classmethod
    def read(cls, path):
        fields = path.read_bytes().split(b"\0")
        count = int(fields[1])
        words, entries = fields[2 : 3 + count], fields[3 + count : -1]
        return cls(
            int(path.name),
            int(fields[0]),
            os.path.basename(words[0]).decode(),
            words[1:],
            dict(entry.partition(b"=")[::2] for entry in entries),
        )


def hold_children_to_secrets(words, started, environment):
    """Fails when a child holds a secret on its command line, or in its environment, but where
    ACTING_CHILDREN means it to; learns the launched agent's local token first."""
    words = [
        word.decode(errors="replace") if isinstance(word, bytes) else str(word) for word in words
    ]
    command = command_of(words)
    given = {os.fsencode(name): os.fsencode(value) for name, value in environment.items()}
    for child in started:
        acting = ACTING_CHILDREN.get((command, child.program), {})
        for name, kinds in acting.items():
            if LOCAL_TOKEN in kinds and name.encode() in child.environment:
                known_secrets.register(child.environment[name.encode()].decode(), LOCAL_TOKEN)
        places = [(ARGUMENTS, b"\0".join(child.arguments), acting.get(ARGUMENTS, ()))]
        for name, value in child.environment.items():
            if command not in KEEPS_ENVIRONMENT or given.get(name) != value:
                places.append((name.decode(), value, acting.get(name.decode(), ())))
        for secret, kind, _ in known_secrets.known():
            for place, data, allowed in places:
                if secret in data and kind not in allowed:
                    raise AssertionError(
                        f"`corvane {shlex.join(words)}` gave its child {child.program} the {kind} "
                        f"in {'its' if place == ARGUMENTS else 'the variable'} {place}: "
                        f"{[word.decode(errors='replace') for word in child.arguments]}\nA child "
                        "gets no credential but one that it acts with (core/child_environment.h); "
                        "a child meant to act with one has its row in ACTING_CHILDREN of "
                        "tests/cli/harness.py"
                    )


class Watch:
    """What one run is held to: its outputs, the files that it changed in the home and the
    working directory, and how it started its children (`process`, once it runs)."""

    def __init__(self, words, roots, kept, environment, corvane):
        self.words, self.since = words, known_secrets.latest()
        self._roots, self._kept = roots, kept
        self._environment, self._corvane = environment, corvane
        self._before = files_in(roots)
        self._files_held = False
        self.process = None

    def children(self):
        """Held to the secrets, which first learn the local tokens that they were given."""
        if self.process is None:
            return []
        started = [
            child
            for child in self._corvane.children()
            if self.process in (child.process, child.parent)
        ]
        hold_children_to_secrets(self.words, started, self._environment)
        return started

    def outputs(self, stdout=b"", stderr=b"", merged=False):
        """`merged`: both were written to one terminal."""
        encode = lambda text: text.encode(errors="replace") if isinstance(text, str) else text
        stdout, stderr = encode(stdout), encode(stderr)
        words = [
            word.decode(errors="replace") if isinstance(word, bytes) else str(word)
            for word in self.words
        ]
        if printed := PRINTED_SECRETS.get(command_of(words)):
            pattern, kind = printed
            for found in pattern.finditer(stdout):
                known_secrets.register(found[1].decode(), kind)
        self.children()
        if merged:
            hold_to_secrets(self.words, self.since, [("the terminal", stdout)])
        else:
            places = [("standard output", stdout), ("standard error", stderr)]
            hold_to_secrets(self.words, self.since, places)

    def files(self):
        """Once, when the run has ended."""
        if not self._files_held:
            self._files_held = True
            after = files_in(self._roots)
            changed = [path for path, mark in after.items() if self._before.get(path) != mark]
            hold_to_secrets(self.words, self.since, [], changed, self._kept)
            self.children()


class Recorded:
    """A pipe from the run, which keeps what a test reads of it."""

    def __init__(self, stream):
        self._stream, self.read_so_far = stream, []

    def __getattr__(self, name):
        return getattr(self._stream, name)

    def __iter__(self):
        return iter(self.readline, self._stream.read(0))

    def _kept(self, data):
        self.read_so_far.append(as_bytes(data))
        return data

    def read(self, *size):
        return self._kept(self._stream.read(*size))

    def read1(self, *size):
        return self._kept(self._stream.read1(*size))

    def readline(self, *size):
        return self._kept(self._stream.readline(*size))

    def readlines(self, *hint):
        return [self._kept(line) for line in self._stream.readlines(*hint)]


class Run(subprocess.Popen):
    """A process of the executable, held to the secrets when its output has been read to the end,
    and at the latest when the test ends (`Corvane.stop_all`)."""

    def __init__(self, command_line, watch, **options):
        self.watch, self.read_to_end = watch, False
        super().__init__(command_line, **options)
        watch.process = self.pid
        self.stdout = self.stdout and Recorded(self.stdout)
        self.stderr = self.stderr and Recorded(self.stderr)

    def communicate(self, *arguments, **options):
        before = [self._read_before(index) for index in range(2)]
        streams = super().communicate(*arguments, **options)
        self.read_to_end = True
        self.watch.outputs(*(early + as_bytes(late) for early, late in zip(before, streams)))
        self.watch.files()
        return streams

    def hold(self, result):
        """A result read in parts: the envelopes and the secrets."""
        hold_to_envelopes(self.watch.words, result)
        self.watch.outputs(result.stdout, result.stderr)

    def hold_the_rest(self):
        """Once the process has ended: reads what no test read of its pipes, and holds the whole."""
        if self.read_to_end:
            return
        self.read_to_end = True
        outputs = []
        for index, pipe in enumerate((self.stdout, self.stderr)):
            outputs.append(self._read_before(index))
            if pipe is None or pipe.closed:
                continue
            # A child of the run may still hold the pipe: what it has written so far will do.
            stream = getattr(pipe._stream, "buffer", pipe._stream)
            os.set_blocking(stream.fileno(), False)
            while (chunk := stream.read()) != b"":
                outputs[-1] += chunk or b""
                if not select.select([stream], [], [], 1)[0]:
                    break
        self.watch.outputs(*outputs)

    def _read_before(self, index):
        pipe = (self.stdout, self.stderr)[index]
        return b"".join(pipe.read_so_far) if isinstance(pipe, Recorded) else b""


@dataclass
class Result:
    status: int
    stdout: str
    stderr: str

    @property
    def text(self):
        """Standard output of a run that succeeded."""
        assert self.status == 0, self
        return self.stdout

    @property
    def data(self):
        """The payload of the one success envelope."""
        assert self.text.startswith('{"version":1,"data":') and self.stdout.count("\n") == 1, self
        return json.loads(self.stdout)["data"]

    @property
    def error(self):
        """The record in the failure envelope, which is the last line on standard error."""
        assert self.status != 0, self
        return json.loads(self.stderr.splitlines()[-1])["error"]

    @property
    def failure(self):
        """The exit status and the error code."""
        return self.status, self.error["code"]


class Corvane:
    """`env` is the whole environment; a call's own `env` adds to it, and None there removes."""

    def __init__(self, root):
        self.home, self.directory, self.bin = root / "home", root / "work", root / "bin"
        self.records = root / "children"  # of the programs on PATH, out of the run's sight
        for directory in (self.home, self.directory, self.bin, self.records):
            directory.mkdir()
        self.env = {"HOME": str(self.home), "PATH": str(self.bin), "HTTPS_PROXY": NO_NETWORK}
        self.env |= SANITIZER_VARIABLES
        self.profile_file = self.home / ".corvane/active-oauth.toml"
        self.credentials_file = self.directory / ".corvane/corvane_credentials.json"
        self.ignore_file = self.directory / ".corvane/.gitignore"
        self.executable = EXECUTABLE
        self._processes = []
        self._terminals = []

    def __call__(self, *words, input="", **options):
        process = self.start(*words, **options)
        sent = input.encode() if isinstance(input, str) else input
        for option, kind in CREDENTIAL_INPUTS.items():
            if option in words:
                known_secrets.register(sent.decode(errors="replace"), kind)
        streams = process.communicate(sent if process.stdin else None, timeout=PATIENCE)
        result = Result(process.returncode, *((stream or b"").decode() for stream in streams))
        if process.stdout and process.stderr:
            hold_to_envelopes(words, result)
        return result

    def json(self, *words, **options):
        return self("--output", "json", *words, **options)

    def measured(self, *words, **options):
        """The result of a run, its duration in seconds, and its peak resident memory in bytes.

        The peak is sampled from /proc, because the kernel's own account of a child starts from the
        memory of the process that forked it."""
        started = time.monotonic()
        process = self.start(*words, stdin=subprocess.DEVNULL, **options)
        peak, finished = 0, threading.Event()

        def sample():
            nonlocal peak
            while not finished.wait(0.005):
                with contextlib.suppress(OSError):
                    status = Path(f"/proc/{process.pid}/status").read_text()
                    if found := re.search(r"^VmHWM:\s+(\d+) kB", status, re.MULTILINE):
                        peak = max(peak, int(found[1]) * 1024)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            streams = process.communicate(timeout=PATIENCE)
        finally:
            finished.set()
            sampler.join()
        result = Result(process.returncode, *(stream.decode() for stream in streams))
        hold_to_envelopes(words, result)
        return result, time.monotonic() - started, peak

    def start(self, *words, env=None, preexec_fn=None, **options):
        """The running process. `options` are those of subprocess.Popen."""
        environment = {
            name: value for name, value in (self.env | (env or {})).items() if value is not None
        }
        defaults = dict.fromkeys(["stdin", "stdout", "stderr"], subprocess.PIPE) | {
            "cwd": self.directory,
            "preexec_fn": tethered(preexec_fn),
        }
        options = defaults | options
        self._processes.append(
            Run(
                [self.executable, *words],
                self._watch(words, environment, options["cwd"]),
                env=environment,
                **options,
            )
        )
        return self._processes[-1]

    def _watch(self, words, environment, directory):
        for name, kind in CREDENTIAL_VARIABLES.items():
            known_secrets.register(environment.get(name), kind)
        roots = [
            root
            for root in {self.home, self.directory, Path(directory)}
            if root.is_relative_to(self.home.parent)
        ]
        inside = [
            root
            for root in roots
            if not any(root != other and root.is_relative_to(other) for other in roots)
        ]
        kept = secret_files(words, environment, directory)
        return Watch(words, inside, kept, environment, self)

    def children(self):
        """How the programs on PATH were started, by all runs so far."""
        return [Child.read(path) for path in sorted(self.records.iterdir()) if path.name.isdigit()]

    def on_terminal(self, *words, **options):
        """`options` are those of `start`, and the terminal's `columns`."""
        self._terminals.append(Terminal(self, words, options))
        return self._terminals[-1]

    def shell(self, command, env=None):
        """Runs a command line as a coding agent runs its helpers: through a shell, from
        elsewhere."""
        environment = self.env | (env or {})
        try:
            words = shlex.split(command)
        except ValueError:
            words = [command]
        starts = [index for index, word in enumerate(words) if word == str(self.executable)]
        watch = self._watch(words[starts[0] + 1 :] if starts else words, environment, "/")
        # The shell gives its place to the executable, whose children are then known by their
        # parent.
        if starts == [0]:
            command = f"exec {command}"
        with subprocess.Popen(
            command,
            shell=True,
            preexec_fn=tethered(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=environment,
            cwd="/",
        ) as done:
            watch.process = done.pid
            try:
                stdout, stderr = done.communicate(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                done.kill()
                raise
        watch.outputs(stdout, stderr)
        watch.files()
        return Result(done.returncode, stdout, stderr)

    def move_executable(self):
        """From now on runs a copy, whose path has a space and a quote in it."""
        self.executable = shutil.copy(EXECUTABLE, self.home / "it's corvane")

    def add_program(self, name, script, interpreter="/bin/sh"):
        """Puts a stand-in program on the otherwise empty PATH, which first notes how it was
        started, for the runs' `children`."""
        path = self.bin / name
        note = (NOTE_IN_PYTHON if "python" in interpreter else NOTE_IN_SH).replace(
            "{records}", str(self.records)
        )
        path.write_text(f"#!{interpreter}\n{note}{script}\n")
        path.chmod(0o755)
        return path

    def add_browser(self):
        """Returns a function that waits for a URL to be opened, and gives it."""
        record = self.bin / "opened"
        self.add_program("xdg-open", f'printf "%s\\n" "$1" > {record}')

        def opened():
            wait_until(lambda: record.exists() and record.read_text().endswith("\n"))
            return record.read_text().strip()

        return opened

    def remember_profiles(self, *profiles):
        """Writes the profile file from (origin, organization) pairs. The first is active."""
        entries = [f'resource = "{origin}"\norganization = "{name}"\n' for origin, name in profiles]
        self.profile_file.parent.mkdir(exist_ok=True)
        self.profile_file.write_text(
            "\n[[profiles]]\n".join([f"version = 1\n{entries[0]}", *entries])
        )

    def connect(self, origin, organization, project, **members):
        """Writes the project files as `init` would.
        `members` replace those of the credentials file."""
        url = f"{origin}/{organization}/{project}"
        credentials = {
            "token": PROJECT_TOKEN,
            "project_name": project,
            "project_url": url,
            "corvane_api_url": origin,
        } | members
        known_secrets.register(credentials["token"], WRITE_TOKEN)
        self.credentials_file.parent.mkdir(exist_ok=True)
        self.credentials_file.write_text(json.dumps(credentials))
        self.credentials_file.chmod(0o600)
        self.ignore_file.write_text(IGNORE_BLOCK)

    def stop_all(self):
        """Then holds what no test read to the end: a terminal's text, the rest of the pipes,
        and the files."""
        for process in self._processes:
            process.kill()
            process.wait()
        for terminal in self._terminals:
            terminal.hold()
        for process in self._processes:
            with process:
                process.hold_the_rest()
        for process in self._processes:
            process.watch.files()
            # A child that the run left behind, such as a browser, may have noted its start
            # only after the run ended, and a test that waited for it has seen it since.
            process.watch.children()


class Terminal:
    """A run whose three streams are its controlling terminal, unless `options` say otherwise."""

    def __init__(self, corvane, words, options):
        self.words = words
        self.descriptor, self.device = pty.openpty()
        columns = options.pop("columns", 120)
        fcntl.ioctl(self.device, termios.TIOCSWINSZ, struct.pack("4H", 40, columns, 0, 0))
        self.process = corvane.start(
            *words,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(self.device, termios.TIOCSCTTY, 0),
            **dict.fromkeys(["stdin", "stdout", "stderr"], self.device) | options,
        )
        self.raw = b""
        self._seen = 0

    def __del__(self):
        os.close(self.descriptor)
        os.close(self.device)

    @property
    def text(self):
        """All that was written so far, without escape sequences."""
        return ESCAPE_SEQUENCE.sub("", self.raw.decode(errors="replace")).replace("\r", "")

    @property
    def is_restored(self):
        return bool(termios.tcgetattr(self.device)[3] & termios.ICANON)

    def expect(self, text):
        """Waits until `text` appears after what was last expected."""
        self._read_until(lambda: text in self.text[self._seen :])
        self._seen = self.text.index(text, self._seen) + len(text)
        return self

    def send(self, keys):
        os.write(self.descriptor, keys.encode())
        return self

    def wait(self):
        """The exit status. A standard output of its own is then in `stdout`."""
        self._read_until(lambda: self.process.poll() is not None and not self._has_output(0))
        if self.process.stdout:
            self.stdout = self.process.stdout.read().decode()
            self.process.read_to_end = True
            hold_to_envelopes(self.words, Result(self.process.returncode, self.stdout, self.text))
        self.hold()
        self.process.watch.files()
        return self.process.returncode

    def hold(self):
        """Holds what was written so far to the secrets."""
        if self.process.stdout:
            self.process.watch.outputs(getattr(self, "stdout", b""), self.raw)
        else:
            self.process.watch.outputs(self.raw, merged=True)

    def _has_output(self, timeout):
        return bool(select.select([self.descriptor], [], [], timeout)[0])

    def _read_until(self, condition):
        deadline = time.monotonic() + PATIENCE
        while not condition():
            ended = self.process.poll() is not None
            if self._has_output(0.02):
                self.raw += os.read(self.descriptor, 65536)
            else:
                assert condition() or (not ended and time.monotonic() < deadline), self.text
