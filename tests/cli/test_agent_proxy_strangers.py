"""Strangers of another account who try harder, and the agent of the proxy's own account beside
them: it keeps its requests, the proxy its threads and memory, and Ctrl-C still ends it at once."""

import contextlib
import http.client
import math
import os
import pwd
import random
import re
import signal
import socket
import threading
import time
from pathlib import Path

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import pytest
from harness import MEASURES_MEMORY, SANITIZED, Result, wait_until
from proxy_support import DESCRIPTOR_LIMIT, at_rest, limited, ready
from stranger import Strangers

# Connections of each of the three strangers' processes. A limit of 1,024 descriptors gives a cap
# of 240: those who reconnect at once come 600 strong, those who hold their slots take all but a
# few of them, and three times 999 streams are threads enough to be seen.
WIDTHS = {"refused": 200, "closed-window": 200, "pings": 78, "streams": 1}
REQUESTS = 120  # of the agent; it may lose one of them
# Between the agent's requests; after each tenth it waits until its connection has gone back to
# wait among the others.
PAUSES = [0.04] * 9 + [1.5]
GIVEN_UP = 5  # seconds after which the agent takes a request for lost
BODY = b'{"messages": [{"role": "user", "content": "hello"}]}'


@pytest.fixture(autouse=True)
def another_account():
    """The account that the strangers run as: not the proxy's."""
    if os.geteuid() != 0:
        pytest.skip("only root can start the strangers as another account")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("there is no account `nobody` for the strangers")


class Peaks:
    """The proxy's most threads and resident memory while the block runs, and its most
    descriptors when they are `counted`, every `turn` seconds."""

    def __init__(self, proxy, counted=False, turn=0.002):
        self.status = Path(f"/proc/{proxy.process.pid}/status")
        self.descriptors = Path(f"/proc/{proxy.process.pid}/fd") if counted else None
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
                return  # the proxy has ended
            self.threads = max(self.threads, int(re.search(r"Threads:\s*(\d+)", status)[1]))
            self.megabytes = max(self.megabytes, megabytes(status, "VmHWM"))


def megabytes(status, kind="VmRSS"):
    return int(re.search(rf"{kind}:\s*(\d+) kB", status)[1]) * 1024 / 1e6


def resident(proxy):
    return megabytes(Path(f"/proc/{proxy.process.pid}/status").read_text())


def new_connection(proxy):
    return http.client.HTTPConnection(*proxy.address, timeout=GIVEN_UP)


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


def agent(proxy, style, connection):
    """The seconds of each request. It never retries one, and after a lost one it connects anew.
    `connection` is one served before the strangers came, or none."""
    seconds = []
    for number in range(REQUESTS):
        connection = connection or new_connection(proxy)
        seconds.append(ask(proxy, connection))
        if seconds[-1] is None or style == "per-request":
            connection.close()
            connection = None
        time.sleep(PAUSES[number % len(PAUSES)])
    return seconds


def interrupted(proxy):
    """How it ends after a Ctrl-C, and the seconds that took."""
    started = time.monotonic()
    proxy.process.send_signal(signal.SIGINT)
    result = proxy.wait()
    return result, time.monotonic() - started


@pytest.mark.parametrize(
    "manner, style",
    [
        pytest.param("pings", "per-request", id="full-sockets-and-agent-connecting-per-request"),
        pytest.param("refused", "keep-alive", id="reconnecting-and-keep-alive-agent"),
        pytest.param("refused", "joining", id="reconnecting-and-agent-connecting-meanwhile"),
        pytest.param("refused", "per-request", id="reconnecting-and-agent-connecting-per-request"),
        pytest.param("closed-window", "per-request", id="closed-windows-and-agent-per-request"),
        pytest.param("streams", "per-request", id="999-streams-and-agent-connecting-per-request"),
    ],
)
def test_the_agent_keeps_its_proxy_while_strangers_attack(limited, another_account, manner, style):
    proxy, _ = limited
    served = new_connection(proxy) if style == "keep-alive" else None
    assert served is None or ask(proxy, served) is not None
    with Strangers(manner, proxy.address[1], WIDTHS[manner], another_account):
        with Peaks(proxy) as peaks:
            seconds = agent(proxy, style, served)
        # The strangers are still at it, and the agent has no request in flight.
        result, stopping = interrupted(proxy)

    answered = sorted(each for each in seconds if each is not None)
    lost = len(seconds) - len(answered)
    p99 = answered[math.ceil(0.99 * len(answered)) - 1] if answered else math.inf
    figures = [
        (f"lost {lost} of {REQUESTS} requests", lost <= REQUESTS // 100),
        (f"p99 {p99:.2f} s", p99 <= 2),
        (f"{peaks.threads} threads at the peak", peaks.threads <= 64),
        (f"{peaks.megabytes:.1f} MB at the peak", peaks.megabytes <= 100 or not MEASURES_MEMORY),
        # Still well short of the 5 s that a request in flight may have.
        (f"Ctrl-C took {stopping:.2f} s", stopping <= (3 if SANITIZED else 1)),
        (f"ended with {result}", result == Result(0, "", "")),
    ]
    faults = [figure for figure, holds in figures if not holds]
    assert not faults, "; ".join(figure for figure, _ in figures)


@pytest.mark.skipif(not MEASURES_MEMORY, reason="a sanitizer's memory is no measure")
def test_memory_returns_to_rest_after_each_attack(limited, another_account):
    proxy, _ = limited
    rest = resident(proxy)
    after = {}
    for manner in ("streams", "pings", "refused", "closed-window"):
        with Strangers(manner, proxy.address[1], WIDTHS[manner], another_account):
            time.sleep(2)
        wait_until(lambda: at_rest(proxy))
        after[manner] = round(resident(proxy) - rest, 1)
    assert all(grown <= 15 for grown in after.values()), f"MB above {rest:.1f} MB at rest: {after}"


# Each agent's requests for this long at peace, and as long again beside the strangers, with a
# pause after each, since the proxy takes two requests at a time. The pauses vary, or else three
# agents that start together keep meeting, and the third of them is refused each time.
MEASURED = 5
PAUSE = 0.15


def agent_request(proxy, style, session):
    """A request of the agent on `session`, its connection or none: the session to use next,
    which is none after a failure, and whether the request was answered."""
    if style == "http2":
        session = session or Http2Agent(proxy)
        return session, session.get("/agent") == b"agent"
    session = session or new_connection(proxy)
    answered = ask(proxy, session) is not None
    if not answered or style == "per-request":
        session.close()
        session = None
    return session, answered


class Http2Agent:
    def __init__(self, proxy):
        self.socket = socket.create_connection(proxy.address, GIVEN_UP)
        self.token = proxy.token
        self.session = h2.connection.H2Connection(h2.config.H2Configuration())
        self.session.initiate_connection()

    def get(self, path):
        """The body, or None."""
        stream = self.session.get_next_available_stream_id()
        head = [(":method", "GET"), (":scheme", "http"), (":authority", "a"), (":path", path)]
        self.session.send_headers(stream, head + [("x-api-key", self.token)], end_stream=True)
        body = b""
        try:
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
        except (OSError, h2.exceptions.ProtocolError):
            return None

    def close(self):
        self.socket.close()


def measured_agents(proxy):
    """For each of the three agents at once, the seconds of each of its requests, None for a lost
    one."""
    seconds = {style: [] for style in ("keep-alive", "per-request", "http2")}

    def run(style):
        session, ends = None, time.monotonic() + MEASURED
        while time.monotonic() < ends:
            started = time.monotonic()
            session, answered = agent_request(proxy, style, session)
            seconds[style].append(time.monotonic() - started if answered else None)
            time.sleep(PAUSE * random.uniform(0.5, 1.5))
        if session:
            session.close()

    agents = [threading.Thread(target=run, args=(style,)) for style in seconds]
    for each in agents:
        each.start()
    for each in agents:
        each.join()
    return seconds


def p99(seconds):
    answered = sorted(each for each in seconds if each is not None)
    return answered[math.ceil(0.99 * len(answered)) - 1] if answered else math.inf


def alone(manner, width):
    return [(manner, 2, width)]


# One row at a time: the strangers of two rows at once would be each other's load, and no measure
# of what the proxy keeps for its agent.
@pytest.mark.skipif(SANITIZED, reason="a sanitizer's pace is no measure")
@pytest.mark.xdist_group("pace")
@pytest.mark.parametrize(
    "strangers",
    [
        pytest.param(alone("method-alone", 64), id="http2-heads-of-a-method-alone"),
        pytest.param(alone("forbidden-header", 128), id="http2-heads-with-a-forbidden-header"),
        pytest.param(alone("hpack-references", 128), id="http2-heads-of-16000-references-to-4-kb"),
        pytest.param(alone("long-heads", 128), id="http1-heads-of-25000-lines"),
        pytest.param(alone("closing-early", 64), id="closing-before-being-accepted"),
        pytest.param(alone("carriage-returns", 150), id="http1-carriage-returns-a-byte-at-a-time"),
        pytest.param(alone("empty-data", 64), id="http2-empty-data-after-a-refusal"),
        pytest.param(alone("settings", 64), id="http2-settings-that-keep-changing"),
        pytest.param(alone("pipelined", 128), id="http1-1400-pipelined-requests"),
        pytest.param(alone("endless-upload", 64), id="http1-endless-upload-after-expect"),
        pytest.param(alone("pings-read", 128), id="http2-pings-whose-answers-are-read"),
        pytest.param(
            [("forbidden-header", 1, 128), ("long-heads", 1, 128)], id="both-protocols-at-once"
        ),
        # (manner, processes, connections of each): those past the cap, which the proxy ends,
        # reconnect at once and keep its backlog full.
        pytest.param([("idle", 6, 800)], id="idle-connections-reconnecting-past-the-cap"),
        pytest.param(
            [("refused", 4, 600), ("pings-read", 2, 150)], id="401-takers-beside-ping-readers"
        ),
        pytest.param(
            [("idle", 6, 400), ("refused-upload", 4, 200)],
            id="idle-reconnecting-beside-refused-40-mib-uploads",
        ),
        pytest.param([("refused-upload", 4, 100)], id="refused-40-mib-uploads"),
        pytest.param(
            [("closing-early", 10, 100), ("refused-upload", 4, 200)],
            id="closed-before-being-accepted-beside-refused-uploads",
        ),
        pytest.param(
            [("resetting-early", 10, 100), ("refused-upload", 4, 200)],
            id="reset-before-being-accepted-beside-refused-uploads",
        ),
    ],
)
def test_the_agents_keep_their_pace_beside_strangers(limited, another_account, strangers):
    proxy, _ = limited
    at_peace = measured_agents(proxy)
    with Peaks(proxy, counted=True, turn=0.01) as peaks, contextlib.ExitStack() as running:
        for manner, processes, width in strangers:
            running.enter_context(
                Strangers(manner, proxy.address[1], width, another_account, processes)
            )
        beside = measured_agents(proxy)

    # Strangers' connections hold at most half of the descriptors, whatever they do.
    held = peaks.most_descriptors
    figures = [(f"{held} descriptors at the peak", held <= DESCRIPTOR_LIMIT // 2)]
    for style, seconds in beside.items():
        lost = seconds.count(None)
        pace, own_pace = len(seconds), len(at_peace[style])
        slowest, own_slowest = p99(seconds), p99(at_peace[style])
        figures += [
            (f"{style}: lost {lost} of {pace}", lost <= max(1, pace // 100)),
            (f"{style}: {pace} requests, {own_pace} at peace", pace >= 0.6 * own_pace),
            (
                f"{style}: p99 {slowest:.3f} s, {own_slowest:.3f} s at peace",
                slowest <= max(3 * own_slowest, 0.3),
            ),
        ]
    faults = [figure for figure, holds in figures if not holds]
    assert not faults, "; ".join(figure for figure, _ in figures)
