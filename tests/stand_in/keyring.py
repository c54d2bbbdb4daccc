"""A real gnome-keyring on a private session bus."""

import contextlib
import json
import signal
import subprocess
import tempfile
import time
from hashlib import sha256
from pathlib import Path

from . import known_secrets
from .tether import tethered

SERVICE = "Corvane CLI"

# It activates nothing, so no prompt and no second daemon can appear.
BUS_CONFIGURATION = """<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <policy context="default"><allow send_destination="*"/>\
<allow receive_sender="*"/><allow own="*"/></policy>
  {limits}
</busconfig>"""


def account_of(kind, resource, organization):
    identity = resource if organization is None else f"{resource}\0{organization}"
    return f"{kind}|{sha256(identity.encode()).hexdigest()[:16]}"


class Keyring(contextlib.ExitStack):
    """`variables` lead a program to it. With `reply_timeout` (seconds), the bus answers a call that
    the store has left unanswered that long with a time-out, as GDBus does by itself after 25
    seconds."""

    def __init__(self, reply_timeout=None):
        super().__init__()
        self._reply_timeout = reply_timeout

    def __enter__(self):
        super().__enter__()
        home = Path(self.enter_context(tempfile.TemporaryDirectory(prefix="corvane-keyring-")))
        self.variables = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={home}/bus"}
        self._env = self.variables | {
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(home),
            "PATH": "/usr/bin:/bin",
        }
        limits = (
            ""
            if self._reply_timeout is None
            else f'<limit name="reply_timeout">{int(self._reply_timeout * 1000)}</limit>'
        )
        (home / "bus.conf").write_text(BUS_CONFIGURATION.format(socket=home / "bus", limits=limits))
        self._start(
            f"dbus-daemon --nofork --print-address --config-file={home}/bus.conf"
        ).stdout.readline()

        self._daemon = self._start(
            "gnome-keyring-daemon --foreground --unlock --components=secrets"
        )
        self._daemon.stdin.write(b"password")
        self._daemon.stdin.close()
        deadline = time.monotonic() + 60
        while "/collection/" not in self._call("ReadAlias", "string:default").stdout:
            assert time.monotonic() < deadline, "gnome-keyring did not start"
            time.sleep(0.01)
        return self

    def get(self, account):
        return (
            self._run("secret-tool", "lookup", "service", SERVICE, "username", account).stdout
            or None
        )

    def set(self, account, secret):
        kind = (
            known_secrets.GATEWAY_KEY if account.startswith("gateway-key|") else "stored credential"
        )
        known_secrets.register_record(secret, kind)
        command = ["secret-tool", "store", "--label=test", "service", SERVICE, "username", account]
        self._run(*command, input=secret).check_returncode()

    def session(self, resource, organization, kind="oauth"):
        """The credentials of a saved sign-in, or None."""
        record = self.get(account_of(kind, resource, organization))
        return record and json.loads(json.loads(record)["credentials"])

    def save_session(self, resource, organization, credentials, kind="oauth"):
        record = {"version": 2, "resource": resource, "credentials": json.dumps(credentials)}
        self.set(account_of(kind, resource, organization), json.dumps(record))

    def hang(self):
        """The store still takes calls, and answers none: a daemon that hangs or was stopped."""
        self._daemon.send_signal(signal.SIGSTOP)

    def lock(self):
        self._call(
            "Lock", "array:objpath:/org/freedesktop/secrets/collection/login"
        ).check_returncode()

    def _start(self, command):
        """A session of its own keeps a Ctrl-C at the terminal away from it, and the tether ends it
        with the run, however that ends."""
        pipes = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE, "stderr": subprocess.DEVNULL}
        options = {"env": self._env, "start_new_session": True, "preexec_fn": tethered()}
        process = self.enter_context(subprocess.Popen(command.split(), **options, **pipes))
        self.callback(process.kill)
        return process

    def _run(self, *command, input=""):
        options = {"env": self._env, "capture_output": True, "text": True, "preexec_fn": tethered()}
        return subprocess.run(command, input=input, **options)

    def _call(self, method, argument):
        service = ["--dest=org.freedesktop.secrets", "/org/freedesktop/secrets"]
        return self._run(
            "dbus-send",
            "--print-reply",
            *service,
            f"org.freedesktop.Secret.Service.{method}",
            argument,
        )
