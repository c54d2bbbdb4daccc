"""Strangers of another account who try harder, and the agents of the proxy's own account beside
them: they keep their requests, the proxy its threads, memory and descriptors, and Ctrl-C still
ends it at once. How fast the agents are answered meanwhile is for `make bench BENCH=proxy`."""

import collections
import contextlib
import http.client
import os
import pwd
import resource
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
from proxy_support import DESCRIPTOR_LIMIT, Proxy, at_rest, limited, ready, resources
from stand_in import Response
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


# Kept apart from the connections for the process itself: the standard streams, the listener,
# the loop's, and those of token renewals and of the credential store.
FOR_THE_PROCESS = 64
# Few, so that the agent fills the cap with few connections, and few cores, so that few gates
# open; each still keeps something apart.
FEW_DESCRIPTORS = 512
FEW_CORES = 4


@pytest.fixture
def held_answers(ready, platform):
    """A proxy of few descriptors and cores, its descriptors at rest, and the events that release
    the answers of its Gateway, by name: each sends its first event at once, and its last only
    once released."""
    releases = collections.defaultdict(threading.Event)

    def stream(_, name):
        def events():
            yield b"data: first\n\n"
            releases[name].wait()
            yield b"data: last\n\n"

        return Response(chunks=events(), headers={"content-type": "text/event-stream"})

    def few_cores_and_descriptors():
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:FEW_CORES]))
        resource.setrlimit(resource.RLIMIT_NOFILE, (FEW_DESCRIPTORS,) * 2)

    platform.route("POST", "/gateway/stream/{name}", stream)
    gateway = ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]
    proxy = Proxy(ready, *gateway, preexec_fn=few_cores_and_descriptors)
    wait_until(lambda: at_rest(proxy))
    yield proxy, resources(proxy)[1], releases
    for each in releases.values():
        each.set()
    if proxy.process.returncode is None:
        assert proxy.interrupt() == Result(0, "", "")


class HeldAnswer:
    """An agent's connection, kept, whose answer streams until it is released."""

    def __init__(self, proxy, releases, number):
        self.proxy, self.releases, self.number, self.round = proxy, releases, number, 0
        self.connection, self.response = new_connection(proxy, PATIENCE), None

    def begin(self):
        """The status and the first event, or the whole answer when it is not a 200."""
        self.round += 1
        self.connection.request(
            "POST", f"/stream/{self.name}", BODY, {"x-api-key": self.proxy.token}
        )
        self.response = self.connection.getresponse()
        status = self.response.status
        return status, self.response.read1() if status == 200 else self.response.read()

    def next(self):
        """Its answer released and read to the end, and the next begun on the same connection:
        what that got, or what it met instead."""
        self.releases[self.name].set()
        try:
            self.response.read()
            return self.begin()
        except (OSError, http.client.HTTPException) as error:
            return repr(error)

    @property
    def name(self):
        return f"{self.number}-{self.round}"


def fill_the_cap(proxy, releases):
    """Answers held, one more after another, until the proxy resets the connection of one past
    its cap: every connection let in relays an answer, with all the descriptors that that holds."""
    held = []
    while True:
        agent = HeldAnswer(proxy, releases, len(held))
        try:
            answer = agent.begin()
        except ConnectionError:
            agent.connection.close()
            return held
        assert answer == (200, b"data: first\n\n"), f"answer {len(held)}: {answer}"
        held.append(agent)


# When the agent's answers fill the cap, what the way in holds beside them, a diagnostics socket
# and a turn for each gate, those handed on and the strangers' closes that wait, still leaves
# alone what is kept for the process, so that the agent's relays always find their descriptors,
# whatever floods the backlog. Each relay's next answer, on the same connection, opens its
# upstream again meanwhile.
def test_no_agent_request_fails_for_want_of_descriptors_beside_strangers(
    held_answers, another_account
):
    proxy, at_rest, releases = held_answers
    held = fill_the_cap(proxy, releases)
    strangers = PACE_ROWS["closed-before-being-accepted-beside-refused-uploads"]
    strangers += PACE_ROWS["idle-connections-reconnecting-past-the-cap"]
    faults = []
    with Peaks(proxy.process.pid, counted=True, turn=0.005) as peaks:
        with contextlib.ExitStack() as running:
            for manner, processes, width in strangers:
                running.enter_context(
                    Strangers(manner, proxy.address[1], width, another_account, processes)
                )
            for _ in range(2):
                for agent in held:
                    if (answer := agent.next()) != (200, b"data: first\n\n"):
                        faults.append(answer)
    for agent in held:
        agent.next()
        agent.connection.close()

    # The process's own, at rest, are among those kept for it.
    most = FEW_DESCRIPTORS - FOR_THE_PROCESS + at_rest
    figures = [
        (
            f"{peaks.most_descriptors} descriptors at the peak, {at_rest} at rest, with {len(held)}"
            f" answers held",
            peaks.most_descriptors <= most,
        ),
        (f"{len(faults)} of {2 * len(held)} failed, the first {faults[:1]}", not faults),
    ]
    faults = [figure for figure, holds in figures if not holds]
    assert not faults, "; ".join(figure for figure, _ in figures)
