"""Runs the real executable in a throw-away home, through pipes or on a pseudo-terminal."""

import contextlib
import fcntl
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
        return Result(process.returncode, *((stream or b"").decode() for stream in streams))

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
    """A run whose three streams are its controlling terminal."""

    def __init__(self, corvane, words, options):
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
        """The exit status."""
        self._read_until(lambda: self.process.poll() is not None and not self._has_output(0))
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
