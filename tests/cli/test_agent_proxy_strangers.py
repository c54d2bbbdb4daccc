"""Strangers of another account who try harder, and the agents of the proxy's own account beside
them: they keep their requests, the proxy its threads, memory and descriptors, and Ctrl-C still
ends it at once. How fast the agents are answered meanwhile is for `make bench BENCH=proxy`."""

import contextlib
import http.client
import os
import pwd
import signal
import threading
import time
from pathlib import Path

import pytest
from agents import (
    ATTACKS,
    BODY,
    PACE_ROWS,
    REQUESTS,
    STYLES,
    WIDTHS,
    Peaks,
    agent_request,
    lone_agent,
    megabytes,
    new_connection,
    served_before,
)
from harness import MEASURES_MEMORY, PATIENCE, Result, wait_until
from proxy_support import DESCRIPTOR_LIMIT, at_rest, limited, ready
from stranger import Strangers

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


def interrupted(proxy):
    """How it ends after a Ctrl-C, and the seconds that took."""
    started = time.monotonic()
    proxy.process.send_signal(signal.SIGINT)
    result = proxy.wait()
    return result, time.monotonic() - started


@pytest.mark.parametrize("manner, style", ATTACKS.values(), ids=ATTACKS.keys())
def test_the_agent_keeps_its_proxy_while_strangers_attack(limited, another_account, manner, style):
    proxy, _ = limited
    served = served_before(proxy, style)
    with Strangers(manner, proxy.address[1], WIDTHS[manner], another_account):
        with Peaks(proxy.process.pid) as peaks:
            seconds = lone_agent(proxy, style, served)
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


# Agents' requests at once, far beyond the two that the proxy sends to the Gateway at a time.
AT_ONCE = 200
TOO_MANY = b"Corvane Gateway proxy failed: too many concurrent local Gateway requests"


def crowd_of_agents(proxy):
    """AT_ONCE agents, each with a few requests on a connection that it keeps, whose thread rests
    with what ran its request: what each request that was neither answered nor refused for the two
    requests at a time got instead."""
    faults = []

    def run():
        connection = new_connection(proxy, PATIENCE)
        for _ in range(4):
            try:
                connection.request("POST", "/agent", BODY, {"x-api-key": proxy.token})
                response = connection.getresponse()
                answer = (response.status, response.read())
                if answer not in ((200, BODY), (502, TOO_MANY)):
                    faults.append(answer)
            except (OSError, http.client.HTTPException) as error:
                faults.append(repr(error))
                connection.close()
                connection = new_connection(proxy, PATIENCE)
        connection.close()

    agents = [threading.Thread(target=run) for _ in range(AT_ONCE)]
    for each in agents:
        each.start()
    for each in agents:
        each.join()
    return faults


# What the way in holds beside the connections let in, a diagnostics socket and a turn for each
# gate, those handed on and the strangers' closes that wait, is kept out of the cap, so that the
# agent's relays always find their descriptors, whatever floods the backlog.
def test_no_agent_request_fails_for_want_of_descriptors_beside_strangers(limited, another_account):
    proxy, _ = limited
    strangers = PACE_ROWS["closed-before-being-accepted-beside-refused-uploads"]
    strangers += PACE_ROWS["idle-connections-reconnecting-past-the-cap"]
    with Peaks(proxy.process.pid, counted=True, turn=0.01) as peaks:
        with contextlib.ExitStack() as running:
            for manner, processes, width in strangers:
                running.enter_context(
                    Strangers(manner, proxy.address[1], width, another_account, processes)
                )
            faults = crowd_of_agents(proxy)
    assert (
        not faults
    ), f"{len(faults)} failed, the first {faults[:1]}, {peaks.most_descriptors} held"
