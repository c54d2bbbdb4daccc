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

    return prepare
