"""Strangers of another account who try harder, and the agent of the proxy's own account beside
them: it keeps its requests, the proxy its threads and memory, and Ctrl-C still ends it at once."""

import http.client
import math
import os
import pwd
import re
import signal
import threading
import time
from pathlib import Path

import pytest
from harness import MEASURES_MEMORY, SANITIZED, Result, wait_until
from proxy_support import at_rest, limited, ready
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
    """The proxy's most threads and resident memory while the block runs."""

    def __init__(self, proxy):
        self.status = Path(f"/proc/{proxy.process.pid}/status")
        self.threads, self.megabytes = 0, 0.0

    def __enter__(self):
        self.over = threading.Event()
        self.sampler = threading.Thread(target=self.sample)
        self.sampler.start()
        return self

    def __exit__(self, *_):
        self.over.set()
        self.sampler.join()

    def sample(self):
        while not self.over.wait(0.002):
            try:
                status = self.status.read_text()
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
