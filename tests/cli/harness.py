"""Runs the real executable in a throw-away home, through pipes or on a pseudo-terminal."""

import contextlib
import fcntl
import functools
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import termios
import threading
import time
from dataclasses import dataclass
from pathlib import Path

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
HELP_REQUESTS = {"--help", "-h", "--version", "-V"}
# What a whole run saw succeed under `--output json` or `jsonl`, as the words of the command.
SUCCEEDED_IN_JSON = set()


def wait_until(condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline
        time.sleep(0.01)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode())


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
    except (AssertionError, IndexError, ValueError):
        raise AssertionError(message) from None
    if result.status == 0 and command:
        SUCCEEDED_IN_JSON.add(command)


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
        for directory in (self.home, self.directory, self.bin):
            directory.mkdir()
        self.env = {"HOME": str(self.home), "PATH": str(self.bin), "HTTPS_PROXY": NO_NETWORK}
        self.env |= SANITIZER_VARIABLES
        self.profile_file = self.home / ".corvane/active-oauth.toml"
        self.credentials_file = self.directory / ".corvane/corvane_credentials.json"
        self.ignore_file = self.directory / ".corvane/.gitignore"
        self.executable = EXECUTABLE
        self._processes = []

    def __call__(self, *words, input="", **options):
        process = self.start(*words, **options)
        sent = input.encode() if isinstance(input, str) else input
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
        self._processes.append(
            subprocess.Popen([self.executable, *words], env=environment, **defaults | options)
        )
        return self._processes[-1]

    def on_terminal(self, *words, **options):
        """`options` are those of `start`, and the terminal's `columns`."""
        return Terminal(self, words, options)

    def shell(self, command, env=None):
        """Runs a command line as a coding agent runs its helpers: through a shell, from
        elsewhere."""
        options = {"env": self.env | (env or {}), "cwd": "/", "capture_output": True, "text": True}
        done = subprocess.run(
            command, shell=True, timeout=PATIENCE, preexec_fn=tethered(), **options
        )
        return Result(done.returncode, done.stdout, done.stderr)

    def move_executable(self):
        """From now on runs a copy, whose path has a space and a quote in it."""
        self.executable = shutil.copy(EXECUTABLE, self.home / "it's corvane")

    def add_program(self, name, script, interpreter="/bin/sh"):
        """Puts a stand-in program on the otherwise empty PATH."""
        path = self.bin / name
        path.write_text(f"#!{interpreter}\n{script}\n")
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
        }
        self.credentials_file.parent.mkdir(exist_ok=True)
        self.credentials_file.write_text(json.dumps(credentials | members))
        self.credentials_file.chmod(0o600)
        self.ignore_file.write_text(IGNORE_BLOCK)

    def stop_all(self):
        for process in self._processes:
            with process:
                process.kill()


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
            hold_to_envelopes(self.words, Result(self.process.returncode, self.stdout, self.text))
        return self.process.returncode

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
