"""Strangers of another account who try harder, and the agents of the proxy's own account beside
them: they keep their requests, the proxy its threads, memory and descriptors, and Ctrl-C still
ends it at once. How fast the agents are answered meanwhile is for `make bench BENCH=proxy`."""

import contextlib
import os
import pwd
import signal
import time
from pathlib import Path

import pytest
from agents import PACE_ROWS, STYLES, Peaks, agent_request, megabytes
from harness import MEASURES_MEMORY, PATIENCE, Result, wait_until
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
# Seconds of silence after which the agent takes a request for lost: time enough on a busy
# machine, where how fast it is answered is for `make bench` to show.
GIVEN_UP = 30
# Short of the 5 seconds that a request in flight may have when serve stops: with none in flight
# it ends at once, and what it takes beyond that is the machine's load.
STOPPING = 4


@pytest.fixture(autouse=True)
def another_account():
    """The account that the strangers run as: not the proxy's."""
    if os.geteuid() != 0:
        pytest.skip("only root can start the strangers as another account")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("there is no account `nobody` for the strangers")


def resident(proxy):
    return megabytes(Path(f"/proc/{proxy.process.pid}/status").read_text())


def agent(proxy, style, session):
    """The seconds of each request, None for a lost one. It never retries one, and after a lost
    one it connects anew. `session` is a connection served before the strangers came, or none."""
    seconds = []
    for number in range(REQUESTS):
        started = time.monotonic()
        session, answered = agent_request(proxy, style, session, GIVEN_UP)
        seconds.append(time.monotonic() - started if answered else None)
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
    served = None
    if style == "keep-alive":
        served, answered = agent_request(proxy, style, None, GIVEN_UP)
        assert answered
    with Strangers(manner, proxy.address[1], WIDTHS[manner], another_account):
        with Peaks(proxy.process.pid) as peaks:
            seconds = agent(proxy, style, served)
        # The strangers are still at it, and the agent has no request in flight.
        result, stopping = interrupted(proxy)

    lost = seconds.count(None)
    slowest = max((each for each in seconds if each is not None), default=None)
    figures = [
        (f"lost {lost} of {REQUESTS} requests, the slowest answered in {slowest} s", lost <= 1),
        (f"{peaks.threads} threads at the peak", peaks.threads <= 64),
        (f"{peaks.megabytes:.1f} MB at the peak", peaks.megabytes <= 100 or not MEASURES_MEMORY),
        (f"Ctrl-C took {stopping:.2f} s", stopping <= STOPPING),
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


# Requests of each agent beside each row's strangers: enough to meet them, few enough to be quick.
BURST = 8


def agents_in_turn(proxy):
    """Each agent's requests, one at a time among them all, so that none meets the proxy's limit of
    two requests at a time: for each style, whether each was answered."""
    sessions, answered = dict.fromkeys(STYLES), {style: [] for style in STYLES}
    for _ in range(BURST):
        for style in STYLES:
            sessions[style], done = agent_request(proxy, style, sessions[style], PATIENCE)
            answered[style].append(done)
    for session in filter(None, sessions.values()):
        session.close()
    return answered


# The rows whose pace `make bench BENCH=proxy` measures, each a short burst here, where what
# counts is that the agents are answered and that the strangers cost the proxy no more than half
# of its descriptors.
@pytest.mark.parametrize("strangers", PACE_ROWS.values(), ids=PACE_ROWS.keys())
def test_the_agents_are_answered_beside_strangers(limited, another_account, strangers):
    proxy, _ = limited
    with Peaks(proxy.process.pid, counted=True, turn=0.01) as peaks:
        with contextlib.ExitStack() as running:
            for manner, processes, width in strangers:
                running.enter_context(
                    Strangers(manner, proxy.address[1], width, another_account, processes)
                )
            answered = agents_in_turn(proxy)

    # Strangers' connections hold at most half of the descriptors, whatever they do.
    held = peaks.most_descriptors
    figures = [(f"{held} descriptors at the peak", held <= DESCRIPTOR_LIMIT // 2)]
    figures += [
        (f"{style}: lost {each.count(False)} of {BURST}", all(each))
        for style, each in answered.items()
    ]
    faults = [figure for figure, holds in figures if not holds]
    assert not faults, "; ".join(figure for figure, _ in figures)
