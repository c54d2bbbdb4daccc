"""`make test-faults`: a full disk, and a kill, at each writing system call of the commands that
edit files."""

import itertools
import re
import shutil
import subprocess

import pytest
from harness import PATIENCE, write
from stand_in.tether import tethered
from test_agent_codex import Codex

STRACE = shutil.which("strace")
WRITING_CALLS = (
    "openat mkdir mkdirat write fchmod fsync rename renameat renameat2 linkat unlink unlinkat"
).split()
TOKEN_OR_ID = re.compile(rb"write-[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f-]{27}")


def files_of(corvane):
    paths = itertools.chain(corvane.home.rglob("*"), corvane.directory.rglob("*"))
    return {path: (path.read_bytes(), path.stat().st_mode) for path in paths if path.is_file()}


def comparable(files):
    """Each run creates its own token."""
    return {path: TOKEN_OR_ID.sub(b"*", contents) for path, (contents, _) in files.items()}


def restore(corvane, files):
    for directory in (corvane.home, corvane.directory):
        shutil.rmtree(directory)
        directory.mkdir()
    for path, (contents, mode) in files.items():
        write(path, contents.decode())
        path.chmod(mode)
    (corvane.bin / "plugins.json").write_text("{}")


@pytest.mark.parametrize("fault", ["error=ENOSPC", "signal=KILL", "signal=TERM"])
@pytest.mark.parametrize(
    "command",
    [
        "auth switch second",
        "init use --name search --permission send",
        "project clean",
        "doctor repair",
        "agent claude configure",
        "agent codex configure",
        "agent gateway --gateway-url http://localhost:1/proxy",
    ],
)
def test_each_file_is_wholly_old_or_wholly_new(
    connected, platform, keyring, tmp_path, command, fault
):
    connected.remember_profiles((platform.origin, "first"), (platform.origin, "second"))
    if command != "project clean":
        write(connected.ignore_file, "mine\n")
    write(connected.home / ".claude/settings.json", '{"theme": "dark"}\n')
    write(Codex(connected).config, 'model = "mine"\n')
    words = ["--beta", "--no-input", "--yes", *command.split()]

    before = files_of(connected)
    assert connected(*words).status == 0
    old, new = comparable(before), comparable(files_of(connected))
    assert old != new

    trace = tmp_path / "trace"
    for call in WRITING_CALLS:
        for count in itertools.count(1):
            restore(connected, before)
            strace = [
                STRACE,
                "-o",
                trace,
                "-e",
                f"trace={call}",
                "-e",
                f"inject={call}:{fault}:when={count}",
            ]
            place = {"env": connected.env, "cwd": connected.directory, "timeout": PATIENCE}
            place["preexec_fn"] = tethered()
            status = subprocess.run(
                [*strace, connected.executable, *words], capture_output=True, **place
            ).returncode
            now = comparable(files_of(connected))
            for path in old.keys() | new.keys():
                may_move_aside = command in ("project clean", "doctor repair")
                if status != 0 and may_move_aside and path not in now and old[path] in now.values():
                    continue
                allowed = [new.get(path)] if status == 0 else [old.get(path), new.get(path)]
                assert now.get(path) in allowed, (call, count, status, path)
            if fault == "signal=TERM":  # a temporary file, which may hold a token, is removed
                assert now.keys() <= old.keys() | new.keys(), (call, count, status)
            if not re.search("INJECTED|killed by SIG", trace.read_text()):
                assert status == 0
                break
