"""A stranger to the proxy: a program of another account that holds what it can without the token.

`Strangers` runs it as `python3 -c SOURCE MANNER PORT WIDTH`. It keeps WIDTH connections to
127.0.0.1:PORT in the chosen manner, and opens another at once whenever the proxy ends one. It
prints "ready" once as many connections as WIDTH have had their turn, and stops when its standard
input ends, or after two minutes whatever happens.

- refused: an HTTP/1.1 request, whose 401 it reads.
- closed-window: over HTTP/2 with a window of 0, one request, whose 401 can never come out whole.
- streams: over HTTP/2, 999 requests in one write.
- pings: over HTTP/2, PING frames until the proxy's answers fill its socket, and then it reads
  nothing.
- idle: nothing at all, until the proxy ends it.

The others send what `FLOODS` says for as long as the proxy lets them, and read what comes back.
"""

import errno
import fcntl
import os
import resource
import select
import socket
import struct
import subprocess
import sys
import termios
import time
from pathlib import Path

import hpack
import hyperframe.frame as frames

LIFETIME = 120
PATIENCE = 60  # seconds for a stranger to get going
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
REFUSAL = b"\r\n\r\nUnauthorized"  # the end of an HTTP/1.1 401
REQUEST = [(":method", "GET"), (":scheme", "http"), (":authority", "a"), (":path", "/x")]
STREAMS = 999
# A server gives up on a client that leaves 1,000 PINGs unanswered, so they go some hundreds at a
# time, each batch once the last has been answered. Where nothing moves for a second, one PING
# finds out whether the proxy has let go.
PINGS_AT_A_TURN = 500
PING = frames.PingFrame(0, opaque_data=b"stranger").serialize()
# Small segments and a small window keep what fills the proxy's socket small.
SEGMENT = 88
RECEIVE_BUFFER = 4096
TURN = 0.01
HANG_UP = select.POLLHUP | select.POLLERR | select.POLLRDHUP
NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, ESTABLISHED = 4, 20, 1
H2_OPENING = PREFACE + frames.SettingsFrame(0).serialize()
BIG = ("x-big", "a" * 4000)
UPLOAD_SIZE, UPLOAD_PIECE = 40 * 1024 * 1024, bytes(65536)
HEADS_AT_A_TURN = 100  # or 64 KB of them  # the newest entry of the HPACK table, which is index 62


def heads(fields):
    """HTTP/2 request heads, each on a new stream of the connection: the first makes the entries
    of the HPACK table that the others refer to."""

    def more(connection):
        if connection.block is None:
            block = fields if isinstance(fields, bytes) else connection.encoder.encode(fields)
            connection.block = fields if isinstance(fields, bytes) else b""
            return frame(frames.HeadersFrame.type, connection.stream_after(), block)
        if not connection.block:
            connection.block = connection.encoder.encode(fields)
        block = connection.block
        count = max(1, min(HEADS_AT_A_TURN, 65536 // len(block)))
        return b"".join(frame(1, connection.stream_after(), block) for _ in range(count))

    return more


def frame(kind, stream, payload, flags=0x5):
    """END_HEADERS and END_STREAM."""
    return struct.pack("!IBI", len(payload) << 8 | kind, flags, stream) + payload


def settings(connection):
    connection.stream += 1
    changes = {
        frames.SettingsFrame.HEADER_TABLE_SIZE: 4096 * (connection.stream % 2),
        frames.SettingsFrame.INITIAL_WINDOW_SIZE: 65535 + connection.stream % 1000,
    }
    return frames.SettingsFrame(0, settings=changes).serialize() * 100


def upload(connection):
    """The body that the head declared, and then nothing."""
    connection.sent += len(UPLOAD_PIECE)
    return UPLOAD_PIECE if connection.sent <= UPLOAD_SIZE else b""


def first_big_head(connection):
    connection.stream = 3
    block = connection.encoder.encode(REQUEST + [BIG])
    flags = ["END_HEADERS", "END_STREAM"]
    return H2_OPENING + frames.HeadersFrame(1, block, flags=flags).serialize()


# What each connection sends first, what it sends whenever that has gone out (none: nothing
# more), and whether it closes as soon as it has sent its first bytes: "reset" with a reset.
FLOODS = {
    "method-alone": (H2_OPENING, heads([(":method", "GET")]), False),
    "forbidden-header": (H2_OPENING, heads(REQUEST + [("connection", "x")]), False),
    # 16,000 references to the 4 KB entry: each head stands for 64 MB.
    "hpack-references": (first_big_head, heads(b"\x82\x86\x84" + b"\xbe" * 16000), False),
    "long-heads": (b"GET /x HTTP/1.1\r\n" + b"a:b\r\n" * 25000 + b"\r\n", None, False),
    "closing-early": (b"GET /x HTTP/1.1\r\nHost: a\r\n", None, True),
    "resetting-early": (b"GET /x HTTP/1.1\r\nHost: a\r\n", None, "reset"),
    # Without the token, whose 401 comes as soon as the head is in.
    "refused-upload": (
        f"POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: {UPLOAD_SIZE}\r\n\r\n".encode(),
        upload,
        False,
    ),
    "carriage-returns": (b"\r" * 127000, lambda _: b"\r", False),
    "empty-data": (
        H2_OPENING
        + frames.HeadersFrame(
            1, hpack.Encoder().encode(REQUEST), flags=["END_HEADERS"]
        ).serialize(),
        lambda _: frames.DataFrame(1, b"").serialize() * 1000,
        False,
    ),
    "settings": (H2_OPENING, settings, False),
    "pipelined": (b"GET /x HTTP/1.1\r\nHost: a\r\n\r\n" * 1400, None, False),
    "endless-upload": (
        b"POST /x HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
        b"Content-Length: 1000000000000\r\n\r\n",
        lambda _: bytes(65536),
        False,
    ),
    "pings-read": (H2_OPENING, lambda _: PING * 100, False),
}


def opening(manner):
    """What a connection sends first, or what makes it."""
    if manner in FLOODS:
        return FLOODS[manner][0]
    if manner == "refused":
        return b"GET /x HTTP/1.1\r\nHost: a\r\n\r\n"
    if manner == "idle":
        return b""
    window = {frames.SettingsFrame.INITIAL_WINDOW_SIZE: 0} if manner == "closed-window" else {}
    encoder, flags = hpack.Encoder(), ["END_HEADERS", "END_STREAM"]
    heads = [
        frames.HeadersFrame(1 + 2 * number, encoder.encode(REQUEST), flags=flags).serialize()
        for number in range({"closed-window": 1, "streams": STREAMS}.get(manner, 0))
    ]
    return PREFACE + frames.SettingsFrame(0, settings=window).serialize() + b"".join(heads)


def queues_of_the_proxy(diagnostics, connection, port):
    """What the proxy's end of the connection has yet to send and to read, as the kernel's socket
    diagnostics tell them to any account; none while the proxy has not accepted it."""
    loopback = socket.inet_aton("127.0.0.1") + bytes(12)
    ends = struct.pack("!HH", port, connection.getsockname()[1]) + loopback + loopback
    no_cookie = struct.pack("=III", 0, 0xFFFFFFFF, 0xFFFFFFFF)
    request = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, 1 << ESTABLISHED)
    request += ends + no_cookie
    header = struct.pack("=IHHII", 16 + len(request), SOCK_DIAG_BY_FAMILY, 1, 0, 0)
    diagnostics.send(header + request)
    answer = diagnostics.recv(65536)
    kind, state = struct.unpack_from("=H", answer, 4)[0], answer[17]
    if kind != SOCK_DIAG_BY_FAMILY or state != ESTABLISHED:  # or the listening socket
        return None
    unread, unsent = struct.unpack_from("=II", answer, 16 + 4 + 48 + 4)
    return unsent, unread


def unread(connection):
    return int.from_bytes(fcntl.ioctl(connection, termios.FIONREAD, bytes(4)), "little")


class Connection:
    def __init__(self, port, manner):
        self.socket = socket.socket()
        if manner == "pings":
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
            self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, SEGMENT)
        self.socket.setblocking(False)
        self.connected = self.filled = False
        self.progress, self.still_turns, self.next_ping, self.pending = -1, 0, 0.0, b""
        self.sent = 0
        self.encoder, self.stream, self.block = hpack.Encoder(), 1, None
        self.moved = time.monotonic()
        if self.socket.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
            self.socket.close()
            raise ConnectionRefusedError

    def stream_after(self):
        """The next stream's number."""
        self.stream += 2
        return self.stream - 2

    def write(self):
        """Sends what the socket takes of what is pending."""
        self.pending = self.pending[self.socket.send(self.pending) :]


class Stranger:
    def __init__(self, manner, port, width):
        self.manner, self.port, self.width = manner, port, width
        self.opening = opening(manner)
        self.reading = 0 if manner == "pings" else select.POLLIN
        self.poll = select.poll()
        self.connections = {}
        self.turns = 0
        self.diagnostics = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_SOCK_DIAG)

    def open(self):
        try:
            connection = Connection(self.port, self.manner)
        except OSError:
            self.turns += 1
            return
        self.connections[connection.socket.fileno()] = connection
        self.poll.register(connection.socket, select.POLLOUT | HANG_UP)

    def end(self, connection):
        self.poll.unregister(connection.socket)
        del self.connections[connection.socket.fileno()]
        connection.socket.close()
        # A flood counts only the connections that reached the proxy.
        self.turns += connection.connected or self.manner not in FLOODS

    def on_event(self, connection, events):
        if not connection.connected:
            failed = events & (select.POLLHUP | select.POLLERR)
            if failed or connection.socket.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                return self.end(connection)
            connection.connected = True
            connection.pending = self.opening
            if callable(self.opening):
                connection.pending = self.opening(connection)
            if self.manner == "idle":  # until the proxy ends it
                return self.poll.modify(connection.socket, select.POLLIN | HANG_UP)
        if self.manner == "idle":
            return self.end(connection)
        _, more, closes_at_once = FLOODS.get(self.manner, (None, None, False))
        if closes_at_once:
            try:
                connection.write()
            except OSError:
                pass
            if closes_at_once == "reset":
                connection.socket.setsockopt(
                    socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)
                )
            return self.end(connection)
        if more and events & select.POLLIN:
            try:
                if not connection.socket.recv(65536):
                    return self.end(connection)
            except BlockingIOError:
                pass
            except OSError:
                return self.end(connection)
        if more and not connection.pending and events & select.POLLOUT:
            connection.pending = more(connection)
            if not connection.pending:  # all is sent, and only the end is awaited
                return self.poll.modify(connection.socket, select.POLLIN | HANG_UP)
        if connection.pending:
            try:
                connection.write()
            except BlockingIOError:
                pass
            except OSError:
                return self.end(connection)
            waiting = select.POLLOUT if connection.pending else self.reading
            if more:
                waiting = select.POLLOUT | select.POLLIN
            return self.poll.modify(connection.socket, waiting | HANG_UP)
        if self.manner == "pings":
            return self.end(connection)  # the proxy hung up
        try:
            received = connection.socket.recv(65536)
            if received and not received.endswith(REFUSAL):
                return None
        except OSError:
            pass
        return self.end(connection)

    def ping(self, connection, now):
        """A batch of PINGs whenever the proxy has read the last and written its answers, until
        it writes no more; then one a second."""
        try:
            if connection.pending:
                return connection.write()
            queue = None
            if not connection.filled:
                queue = queues_of_the_proxy(self.diagnostics, connection.socket, self.port)
            if queue and not queue[1]:  # the proxy has read the last batch
                if (progress := queue[0] + unread(connection.socket)) > connection.progress:
                    connection.progress, connection.still_turns, connection.moved = progress, 0, now
                    connection.pending = PING * PINGS_AT_A_TURN
                    return None
                connection.still_turns += 1
                if connection.still_turns >= 5:
                    connection.filled = True
                    self.turns += 1
                    return None
            if (connection.filled or now - connection.moved > 1) and now >= connection.next_ping:
                connection.pending, connection.next_ping = PING, now + 1
        except BlockingIOError:
            pass
        except OSError:
            self.end(connection)
        return None

    def run(self):
        self.poll.register(sys.stdin, select.POLLIN | select.POLLHUP)
        ends, has_said_ready = time.monotonic() + LIFETIME, False
        while time.monotonic() < ends:
            while len(self.connections) < self.width:
                self.open()
            for descriptor, events in self.poll.poll(TURN * 1000):
                if descriptor == sys.stdin.fileno():
                    return
                if connection := self.connections.get(descriptor):
                    self.on_event(connection, events)
            if self.manner == "pings":
                now = time.monotonic()
                for connection in [each for each in self.connections.values() if each.connected]:
                    self.ping(connection, now)
            if self.turns >= self.width and not has_said_ready:
                print("ready", flush=True)
                has_said_ready = True


class Strangers:
    """Processes of `account` (a `pwd` entry) that run this program, at it from when each is ready
    until the end of the block."""

    def __init__(self, manner, port, width, account, processes=3):
        source = Path(__file__).read_text()
        self.command = [sys.executable, "-c", source, manner, str(port), str(width)]
        self.account = dict(user=account.pw_uid, group=account.pw_gid, extra_groups=[])
        self.count = processes

    def __enter__(self):
        from stand_in.tether import tethered  # here, since a stranger runs this file alone

        options = self.account | dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd="/")
        options["preexec_fn"] = tethered()
        environment = {"PATH": "/usr/bin:/bin"}
        self.processes = [
            subprocess.Popen(self.command, env=environment, **options) for _ in range(self.count)
        ]
        deadline = time.monotonic() + PATIENCE
        for process in self.processes:
            waited = select.select([process.stdout], [], [], max(0, deadline - time.monotonic()))[0]
            if not (waited and process.stdout.readline() == b"ready\n"):
                self.stop()
                raise AssertionError("a stranger never got going")
        return self

    def __exit__(self, failure, *_):
        running = [process.poll() is None for process in self.processes]
        self.stop()
        assert failure or all(running), "a stranger stopped before its time"

    def stop(self):
        for process in self.processes:
            process.stdin.close()  # which ends it
        for process in self.processes:
            try:
                process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


if __name__ == "__main__":
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    Stranger(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])).run()
    os._exit(0)
