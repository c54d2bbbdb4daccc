"""The agents of the proxy's own account, which the tests and the bench set beside strangers, the
kinds of strangers that the bench holds them to their pace beside, and the attacks that one agent
meets alone.

A proxy here is anything with an `address` (host, port) and a `token`. Nothing here imports the
tests' harness, so that the bench, whose harness has the same name, can use it as `cli.agents`.
"""

import http.client
import math
import os
import random
import re
import socket
import threading
import time
from pathlib import Path

import h2.config
import h2.connection
import h2.events
import h2.exceptions

STYLES = ("keep-alive", "per-request", "http2")
BODY = b'{"messages": [{"role": "user", "content": "hello"}]}'
# Between an agent's requests, since the proxy takes two requests at a time. The pauses vary, or
# else three agents that start together keep meeting, and the third of them is refused each time.
PAUSE = 0.15

# (manner, processes, connections of each) of the strangers of each row of the bench's pace table.
ALONE = {
    "http2-heads-of-a-method-alone": ("method-alone", 64),
    "http2-heads-with-a-forbidden-header": ("forbidden-header", 128),
    "http2-heads-of-16000-references-to-4-kb": ("hpack-references", 128),
    "http1-heads-of-25000-lines": ("long-heads", 128),
    "closing-before-being-accepted": ("closing-early", 64),
    "http1-carriage-returns-a-byte-at-a-time": ("carriage-returns", 150),
    "http2-empty-data-after-a-refusal": ("empty-data", 64),
    "http2-settings-that-keep-changing": ("settings", 64),
    "http1-1400-pipelined-requests": ("pipelined", 128),
    "http1-endless-upload-after-expect": ("endless-upload", 64),
    "http2-pings-whose-answers-are-read": ("pings-read", 128),
}
PACE_ROWS = {name: [(manner, 2, width)] for name, (manner, width) in ALONE.items()} | {
    "both-protocols-at-once": [("forbidden-header", 1, 128), ("long-heads", 1, 128)],
    # Those past the cap, which the proxy ends, reconnect at once and keep its backlog full.
    "idle-connections-reconnecting-past-the-cap": [("idle", 6, 800)],
    "401-takers-beside-ping-readers": [("refused", 4, 600), ("pings-read", 2, 150)],
    "idle-reconnecting-beside-refused-40-mib-uploads": [
        ("idle", 6, 400),
        ("refused-upload", 4, 200),
    ],
    "refused-40-mib-uploads": [("refused-upload", 4, 100)],
    "closed-before-being-accepted-beside-refused-uploads": [
        ("closing-early", 10, 100),
        ("refused-upload", 4, 200),
    ],
    "reset-before-being-accepted-beside-refused-uploads": [
        ("resetting-early", 10, 100),
        ("refused-upload", 4, 200),
    ],
}

# (manner, style) of the strangers of each attack and of the agent beside them: three processes of
# strangers and one agent that never retries a request. A "joining" agent keeps its connection, as
# a keep-alive one does, but makes it once the strangers are at it.
ATTACKS = {
    "full-sockets-and-agent-connecting-per-request": ("pings", "per-request"),
    "reconnecting-and-keep-alive-agent": ("refused", "keep-alive"),
    "reconnecting-and-agent-connecting-meanwhile": ("refused", "joining"),
    "reconnecting-and-agent-connecting-per-request": ("refused", "per-request"),
    "closed-windows-and-agent-per-request": ("closed-window", "per-request"),
    "999-streams-and-agent-connecting-per-request": ("streams", "per-request"),
}
# Connections of each of the three strangers' processes. A limit of 1,024 descriptors gives a cap
# of 152 to 184, as the cores go: those who reconnect at once come 600 strong, those who hold their
# slots more than their share, and three times 999 streams are threads enough to be seen.
WIDTHS = {"refused": 200, "closed-window": 200, "pings": 78, "streams": 1}
REQUESTS = 120  # of the agent beside an attack
# Between its requests; after each tenth it waits until its connection has gone back to wait among
# the others.
PAUSES = [0.04] * 9 + [1.5]
# Seconds of silence after which it takes a request for lost: time enough on a busy machine.
SILENCE = 30


class Peaks:
    """The most threads and resident memory of the process `pid` while the block runs, and its
    most descriptors when they are `counted`, every `turn` seconds."""

    def __init__(self, pid, counted=False, turn=0.002):
        self.status = Path(f"/proc/{pid}/status")
        self.descriptors = Path(f"/proc/{pid}/fd") if counted else None
        self.turn = turn
        self.threads, self.megabytes, self.most_descriptors = 0, 0.0, 0

    def __enter__(self):
        self.over = threading.Event()
        self.sampler = threading.Thread(target=self.sample)
        self.sampler.start()
        return self

    def __exit__(self, *_):
        self.over.set()
        self.sampler.join()

    def sample(self):
        while not self.over.wait(self.turn):
            try:
                status = self.status.read_text()
                if self.descriptors:
                    held = len(os.listdir(self.descriptors))
                    self.most_descriptors = max(self.most_descriptors, held)
            except OSError:
                return  # the process has ended
            self.threads = max(self.threads, int(re.search(r"Threads:\s*(\d+)", status)[1]))
            self.megabytes = max(self.megabytes, megabytes(status, "VmHWM"))


def megabytes(status, kind="VmRSS"):
    return int(re.search(rf"{kind}:\s*(\d+) kB", status)[1]) * 1024 / 1e6


def new_connection(proxy, patience):
    return http.client.HTTPConnection(*proxy.address, timeout=patience)


def ask(proxy, connection):
    """The seconds that a POST took, or None when it was lost."""
    started = time.monotonic()
    try:
        connection.request("POST", "/agent", BODY, {"x-api-key": proxy.token})
        response = connection.getresponse()
        answered = (response.status, response.read()) == (200, BODY)
    except (OSError, http.client.HTTPException):
        answered = False
    return time.monotonic() - started if answered else None


class Http2Agent:
    """One HTTP/2 connection, made at its first request."""

    def __init__(self, proxy, patience):
        self.proxy, self.patience, self.socket = proxy, patience, None
        self.session = h2.connection.H2Connection(h2.config.H2Configuration())
        self.session.initiate_connection()

    def get(self, path):
        """The body, or None."""
        body = b""
        try:
            if self.socket is None:
                self.socket = socket.create_connection(self.proxy.address, self.patience)
            stream = self.session.get_next_available_stream_id()
            head = [(":method", "GET"), (":scheme", "http"), (":authority", "a"), (":path", path)]
            head.append(("x-api-key", self.proxy.token))
            self.session.send_headers(stream, head, end_stream=True)
            while True:
                self.socket.sendall(self.session.data_to_send())
                data = self.socket.recv(65536)
                if not data:
                    return None
                for event in self.session.receive_data(data):
                    if isinstance(event, h2.events.DataReceived) and event.stream_id == stream:
                        body += event.data
                        self.session.acknowledge_received_data(len(event.data), stream)
                    if isinstance(event, h2.events.StreamEnded) and event.stream_id == stream:
                        return body
                    if isinstance(event, (h2.events.StreamReset, h2.events.ConnectionTerminated)):
                        return None
        except (OSError, h2.exceptions.H2Error):
            return None

    def close(self):
        if self.socket:
            self.socket.close()


def agent_request(proxy, style, session, patience):
    """A request of the agent on `session`, its connection or none: the session to use next, and
    whether the request was answered within `patience` seconds of silence. After a failure the
    agent connects anew, over either protocol, so that one broken connection costs one request."""
    if style == "http2":
        session = session or Http2Agent(proxy, patience)
        answered = session.get("/agent") == b"agent"
    else:
        session = session or new_connection(proxy, patience)
        answered = ask(proxy, session) is not None
    if not answered or style == "per-request":
        session.close()
        session = None
    return session, answered


def served_before(proxy, style):
    """The keep-alive agent's connection, served before the strangers come; none for the others."""
    if style != "keep-alive":
        return None
    session, answered = agent_request(proxy, style, None, SILENCE)
    assert answered, "the agent was not served before the strangers came"
    return session


def lone_agent(proxy, style, session):
    """The REQUESTS of the agent beside an attack: the seconds of each, None for a lost one. It never
    retries one, and after a lost one it connects anew. `session` is what `served_before` gave; the
    last one stays open, as an agent's does when the proxy is stopped."""
    seconds = []
    for number in range(REQUESTS):
        started = time.monotonic()
        session, answered = agent_request(proxy, style, session, SILENCE)
        seconds.append(time.monotonic() - started if answered else None)
        time.sleep(PAUSES[number % len(PAUSES)])
    return seconds


def agents_at_once(proxy, patience, going_on):
    """The three agents at once, each with a request after another while `going_on(seconds)`
    holds for its list so far: for each style, the seconds of each request, None for a lost one."""
    seconds = {style: [] for style in STYLES}

    def run(style):
        session = None
        while going_on(seconds[style]):
            started = time.monotonic()
            session, answered = agent_request(proxy, style, session, patience)
            seconds[style].append(time.monotonic() - started if answered else None)
            time.sleep(PAUSE * random.uniform(0.5, 1.5))
        if session:
            session.close()

    agents = [threading.Thread(target=run, args=(style,)) for style in STYLES]
    for each in agents:
        each.start()
    for each in agents:
        each.join()
    return seconds


def p99(seconds):
    answered = sorted(each for each in seconds if each is not None)
    return answered[math.ceil(0.99 * len(answered)) - 1] if answered else math.inf
