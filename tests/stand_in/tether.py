"""Children that end with the run that started them, however it ends.

A fixture's teardown and an exit callback never run when pytest is killed, or when xdist loses a
worker, so a child that would otherwise outlive them is tied to its parent by the kernel: the child
asks for a signal when its parent ends (PR_SET_PDEATHSIG) before it runs the program. The kernel
sends it when the thread that started the child ends, so each is started from the thread that runs
the tests, which lasts as long as the run.

A program that sets its user or group IDs, or one with file capabilities, drops the request when it
starts, so such a child also needs a way of its own to notice (the keyring's daemon ends with its
bus)."""

import ctypes
import os
import signal
import subprocess
import sys
from pathlib import Path

_LIBC = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
# A run may have been started with these ignored (under nohup, or as a background job), which every
# child would inherit. A shell gives the commands that it runs in the foreground their defaults.
DEFAULT_SIGNALS = (signal.SIGINT, signal.SIGHUP, signal.SIGQUIT)


def tethered(then=None, ending=signal.SIGKILL):
    """A `preexec_fn` for subprocess.Popen that ties the child to this process with `ending`, gives
    it the signals' defaults, and then calls `then`."""
    parent = os.getpid()

    def prepare():
        if _LIBC.prctl(_PR_SET_PDEATHSIG, ending) != 0:
            os._exit(126)
        if os.getppid() != parent:  # it ended before the child asked
            os._exit(1)
        for each in DEFAULT_SIGNALS:
            signal.signal(each, signal.SIG_DFL)
        if then is not None:
            then()

    prepare.tethers = True
    return prepare


_PROJECT = Path(__file__).resolve().parents[2]
_CHECKED = (_PROJECT / "tests", _PROJECT / "bench")


def require_tethers():
    """From now on, a child that the tests or the benchmarks start without a tether stops them at
    once, with the fix. Those that others start (xdist's workers, say) are theirs to end."""
    unchecked = subprocess.Popen.__init__

    def checked(self, *arguments, preexec_fn=None, **options):
        if not getattr(preexec_fn, "tethers", False) and (starter := _starter()):
            raise AssertionError(
                f"{starter} starts a child that would outlive a cut run: pass it "
                "preexec_fn=tethered() (tests/stand_in/tether.py)"
            )
        unchecked(self, *arguments, preexec_fn=preexec_fn, **options)

    subprocess.Popen.__init__ = checked


def _starter():
    """Where the project's code started a child, or None when others did."""
    frame = sys._getframe(2)
    while frame and frame.f_code.co_filename == subprocess.__file__:
        frame = frame.f_back
    if frame is None:
        return None
    path = Path(frame.f_code.co_filename).resolve()
    if not any(path.is_relative_to(folder) for folder in _CHECKED):
        return None
    return f"{path.relative_to(_PROJECT)}:{frame.f_lineno}"
