"""A running `agent proxy serve`, and clients of it for both protocols."""

import contextlib
import http.client
import json
import os
import re
import resource
import signal
import socket
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

import h2.config
import h2.connection
import h2.events
import pytest
from harness import PATIENCE, Result, wait_until
from stand_in import Response, known_secrets
from stand_in.tether import tethered

SERVE = ["--beta", "agent", "proxy", "serve"]
FAILED = b"Corvane Gateway proxy failed: "
DESCRIPTOR_LIMIT = 1024  # Debian's default for an ordinary account
STRANGERS = 3000
LISTENING = "0A"


@pytest.fixture
def ready(signed_in, platform):
    """The executable with all that the proxy needs: a sign-in and a connected directory."""
    signed_in.connect(platform.origin, platform.organization, platform.projects[0].name)
    return signed_in


@pytest.fixture
def proxy(ready, platform):
    """Its Gateway is the platform's /gateway. It has to stop cleanly, which is where a sanitizer
    would speak."""
    proxy = Proxy(ready, "--port", "0", "--gateway-url", f"{platform.origin}/gateway/")
    yield proxy
    if proxy.process.returncode is None:
        platform.stopped.set()
        assert proxy.interrupt() == Result(0, "", "")


@pytest.fixture
def limited(ready, platform):
    """A proxy that may open no more than 1,024 descriptors, and its threads and descriptors once
    it has served a request and holds no connection. Its Gateway answers a GET with the last word
    of its path and a POST with its body. It has to stop cleanly."""
    if resource.getrlimit(resource.RLIMIT_NOFILE)[1] < 2 * STRANGERS:
        pytest.skip("the strangers need more descriptors than this account may open")
    platform.route("GET", "/gateway/{name}", lambda _, name: Response(body=name))
    platform.route("POST", "/gateway/{name}", lambda request, name: Response(body=request.body))
    gateway = ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]
    proxy = Proxy(ready, *gateway, preexec_fn=limited_descriptors)
    warm = proxy.send(b"GET /warm HTTP/1.1\r\nx-api-key: TOKEN\r\nConnection: close\r\n\r\n")
    assert read_to_end(warm).endswith(b"\r\nwarm\r\n0\r\n\r\n")
    wait_until(lambda: at_rest(proxy))
    yield proxy, resources(proxy)
    if proxy.process.returncode is None:
        assert proxy.interrupt() == Result(0, "", "")


def limited_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT))


def resources(proxy):
    """Threads and descriptors."""
    process = Path(f"/proc/{proxy.process.pid}")
    threads = int(re.search(r"Threads:\s*(\d+)", (process / "status").read_text())[1])
    return threads, len(os.listdir(process / "fd"))


def at_rest(proxy):
    """No thread serves a connection, and the proxy holds none."""
    names = []
    for task in Path(f"/proc/{proxy.process.pid}/task").iterdir():
        with contextlib.suppress(
            FileNotFoundError, ProcessLookupError
        ):  # the thread has ended meanwhile
            names.append((task / "comm").read_text().strip())
    return not held(proxy) and not any(
        name in ("corvane-connect", "corvane-stream") for name in names
    )


def held(proxy):
    """The ports of the clients whose connections the proxy holds (a closed one has no inode)."""
    port = f":{proxy.address[1]:04X}"
    return {
        int(fields[2].rpartition(":")[2], 16)
        for fields in (line.split() for line in Path("/proc/net/tcp").read_text().splitlines()[1:])
        if fields[1].endswith(port) and fields[3] != LISTENING and fields[9] != "0"
    }


class Proxy:
    def __init__(self, corvane, *words, **options):
        command_line = ("--output", "json", *SERVE, *words)
        self.process = corvane.start(*command_line, **options)
        line = self.process.stdout.readline()
        assert line, self.process.stderr.read()
        report = json.loads(line)["data"]
        known_secrets.register(report["token"], known_secrets.LOCAL_TOKEN)
        # What it prints before it serves is its result.
        self.process.hold(Result(0, line.decode(), ""))
        self.base_url, self.token = report["base_url"], report["token"]
        self.address = ("127.0.0.1", int(self.base_url.rpartition(":")[2]))

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)
        return self.wait()

    def wait(self):
        streams = self.process.communicate(timeout=PATIENCE)
        return Result(self.process.returncode, *(stream.decode() for stream in streams))

    def begin(self, target="/x", method="GET", body=None, headers=None):
        """The connection on which the request was sent."""
        connection = http.client.HTTPConnection(*self.address, timeout=PATIENCE)
        connection.request(
            method, target, body, {"x-api-key": self.token} if headers is None else headers
        )
        return connection

    def ask(self, *request, **options):
        """The status and the body."""
        response = self.begin(*request, **options).getresponse()
        return response.status, response.read()

    def curl(self, protocol, target, *words, input=b""):
        command = [
            "curl",
            "-qsS",
            protocol,
            "--noproxy",
            "*",
            "--path-as-is",
            "-H",
            f"x-api-key: {self.token}",
        ]
        return subprocess.run(
            [*command, *words, self.base_url + target],
            input=input,
            capture_output=True,
            timeout=PATIENCE,
            preexec_fn=tethered(),
        )

    def send(self, text):
        """The socket on which these bytes were sent, with the token in place of TOKEN."""
        connection = socket.create_connection(self.address, PATIENCE)
        connection.sendall(text.replace(b"TOKEN", self.token.encode()))
        return connection


def read_to_end(connection):
    with connection, connection.makefile("rb") as stream:
        return stream.read()


@dataclass
class Stream:
    id: int
    heads: list = field(default_factory=list)
    body: bytes = b""
    ending: str | None = None


class Http2Client:
    """Reads only while a test waits, and opens a stream's window only when told to."""

    def __init__(self, proxy):
        self.proxy, self.socket, self.streams = proxy, proxy.send(b""), {}
        self.going_away = False
        self.session = h2.connection.H2Connection(
            h2.config.H2Configuration(header_encoding="utf-8")
        )
        self.session.initiate_connection()
        self.session.increment_flow_control_window(1 << 30)

    def begin(self, path, method="GET", **headers):
        stream = Stream(self.session.get_next_available_stream_id())
        self.streams[stream.id] = stream
        head = {":method": method, ":scheme": "http", ":authority": "localhost", ":path": path}
        fields = head | {"x-api-key": self.proxy.token} | headers
        self.session.send_headers(stream.id, fields.items(), end_stream=method == "GET")
        return stream

    def flush(self):
        self.socket.sendall(self.session.data_to_send())

    def wait_until(self, condition):
        self.flush()
        while not condition():
            data = self.socket.recv(65536)
            assert data, "the proxy hung up"
            for event in self.session.receive_data(data):
                self._record(event, self.streams.get(getattr(event, "stream_id", None)))
            self.flush()

    def _record(self, event, stream):
        match event:
            case h2.events.ResponseReceived() | h2.events.InformationalResponseReceived():
                stream.heads.append(dict(event.headers))
            case h2.events.DataReceived():
                stream.body += event.data
            case h2.events.StreamEnded():
                stream.ending = "end"
            case h2.events.StreamReset():
                stream.ending = "reset"
            case h2.events.ConnectionTerminated():
                self.going_away = True
