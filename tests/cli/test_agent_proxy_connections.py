"""Whoever else connects to the proxy, it stays the agent's."""

import contextlib
import os
import resource
import socket
import threading
import time

import h2.config
import h2.connection
import h2.events
import h2.settings
import pytest
from harness import PATIENCE, Result, wait_until
from proxy_support import (
    DESCRIPTOR_LIMIT,
    STRANGERS,
    Http2Client,
    Proxy,
    at_rest,
    held,
    limited,
    proxy,
    read_to_end,
    ready,
    resources,
)
from stand_in import Response


def strangers(proxy):
    """Connections that hold what they can without the token: half sent a whole request and stay
    after its 401, the other half a head that never ends."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 2 * STRANGERS), hard))
    connections = []
    for number in range(STRANGERS):
        connection = socket.create_connection(proxy.address, PATIENCE)
        connection.sendall(
            b"GET /x HTTP/1.1\r\nHost: a\r\n" + (b"\r\n" if number % 2 else b"X-Endless: ")
        )
        connections.append(connection)
    return connections


def test_strangers_do_not_crowd_out_the_agent(limited):
    proxy, _ = limited
    connections = strangers(proxy)
    try:
        assert proxy.ask("/agent") == (200, b"agent")
        assert resources(proxy)[1] < DESCRIPTOR_LIMIT // 2
    finally:
        for connection in connections:
            connection.close()


def test_strangers_hold_no_thread_and_leave_nothing_behind(limited):
    proxy, rest = limited
    connections = strangers(proxy)
    wait_until(lambda: resources(proxy)[0] == rest[0])
    for connection in connections:
        connection.close()
    # A socket that both ends have shut leaves the kernel's table before the proxy closes its
    # descriptor, on the strangers' thread, so the count is waited for too; one left open fails.
    wait_until(lambda: at_rest(proxy) and resources(proxy) == rest)


def test_strangers_who_never_take_their_401_over_http2_are_let_go(limited):
    """Such a client, having closed its window, never lets the 401's body out."""
    proxy, rest = limited
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1000), hard))
    connections = []
    for _ in range(300):  # beyond the cap under this descriptor limit
        session = h2.connection.H2Connection(h2.config.H2Configuration())
        session.local_settings = h2.settings.Settings(
            initial_values={h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 0}
        )
        session.initiate_connection()
        session.send_headers(
            1,
            {":method": "GET", ":scheme": "http", ":authority": "a", ":path": "/x"}.items(),
            end_stream=True,
        )
        with contextlib.suppress(ConnectionResetError):  # taken out of the backlog and shed at once
            connections.append(proxy.send(session.data_to_send()))
    try:
        assert proxy.ask("/agent") == (200, b"agent")
        wait_until(lambda: resources(proxy)[0] == rest[0])
    finally:
        for connection in connections:
            connection.close()


def test_a_refused_client_gets_no_second_request(proxy):
    refused = proxy.send(
        b"POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
        b"GET /x HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n"
    )
    assert (
        read_to_end(refused)
        == b"HTTP/1.1 401 Unauthorized\r\nconnection: close\r\ncontent-length: 12\r\n\r\n"
        b"Unauthorized"
    )

    client = Http2Client(proxy)
    refused = client.begin("/x", **{"x-api-key": "wrong"})
    client.wait_until(lambda: refused.ending and client.going_away)
    assert (refused.heads[0][":status"], refused.body, refused.ending) == (
        "401",
        b"Unauthorized",
        "end",
    )
    assert read_to_end(client.socket) == b""


FIRST_HEAD_LIMIT = 5  # seconds from its connection for a client not yet served
GIVEN_UP = 3 * FIRST_HEAD_LIMIT


def frame(kind, flags, payload, stream=1):
    return (
        len(payload).to_bytes(3, "big") + bytes([kind, flags]) + stream.to_bytes(4, "big") + payload
    )


PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + frame(4, 0, b"", stream=0)


def seconds_until_ended(proxy, opening, trickles):
    """From the connect to the proxy's close, at most `GIVEN_UP`, while the client sends nothing
    more than the opening, or a byte more every half second when it trickles."""
    started = time.monotonic()
    with socket.create_connection(proxy.address, PATIENCE) as connection:
        connection.sendall(opening)
        connection.settimeout(0.5)
        while time.monotonic() - started < GIVEN_UP:
            try:
                if not connection.recv(65536):
                    break
            except TimeoutError:
                if trickles:
                    with contextlib.suppress(BrokenPipeError, ConnectionResetError):
                        connection.sendall(b"a")
            except ConnectionResetError:
                break
    return time.monotonic() - started


def test_a_client_not_yet_served_has_5_seconds_for_its_first_head(proxy):
    heads = {  # each unfinished
        "HTTP/1.1": (b"GET /x HTTP/1.1\r\nHost: a\r\n", False),
        "HTTP/1.1 a byte at a time": (b"GET /x HTTP/1.1\r\nX-Slow: ", True),
        "HTTP/2": (PREFACE + frame(1, 0, b"\x82\x86"), False),  # HEADERS without their end
        "nothing": (b"", False),
    }
    ended = {}

    def measure(name, opening, trickles):
        ended[name] = seconds_until_ended(proxy, opening, trickles)

    clients = [threading.Thread(target=measure, args=(name, *head)) for name, head in heads.items()]
    for client in clients:
        client.start()
    for client in clients:
        client.join()
    for name, seconds in ended.items():
        assert FIRST_HEAD_LIMIT - 0.5 < seconds < GIVEN_UP, (
            f"{name}: the proxy ended it after {seconds:.1f} s; a client that has not been "
            f"served has {FIRST_HEAD_LIMIT} s from its connection to the end of its first head, "
            "as ARCHITECTURE.md states: keep `ServerLimits::first_head_timeout` "
            f"(src/http/server_connection.h) at {FIRST_HEAD_LIMIT} s"
        )


CAP = 4  # connections
# Under a descriptor limit of 4 for each connection beside what is kept apart: 64 for the process,
# and on one core, where no gate opens, 96 that the way in may hold and 128 strangers' closes.
KEPT_APART = 64 + 96 + 128


def one_core_and_few_descriptors():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    resource.setrlimit(resource.RLIMIT_NOFILE, (KEPT_APART + 4 * CAP,) * 2)


@pytest.fixture
def capped(ready, platform):
    """A proxy of as many connections as `CAP`. Its Gateway answers with the last word of the path."""
    platform.route("GET", "/gateway/{name}", lambda _, name: Response(body=name))
    gateway = ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]
    proxy = Proxy(ready, *gateway, preexec_fn=one_core_and_few_descriptors)
    yield proxy
    if proxy.process.returncode is None:
        assert proxy.interrupt() == Result(0, "", "")


def lingering(proxy):
    """Refused over HTTP/1.1: it has had its 401 and the end of the proxy's side."""
    connection = proxy.send(b"GET /x HTTP/1.1\r\nHost: a\r\n\r\n")
    with connection.makefile("rb") as stream:
        assert stream.read().startswith(b"HTTP/1.1 401 ")
    return connection


def refused(proxy):
    """Refused over HTTP/2, with its window shut on its 401's body."""
    session = h2.connection.H2Connection(h2.config.H2Configuration())
    session.local_settings = h2.settings.Settings(
        initial_values={h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 0}
    )
    session.initiate_connection()
    head = {":method": "GET", ":scheme": "http", ":authority": "a", ":path": "/x"}
    session.send_headers(1, head.items(), end_stream=True)
    connection = proxy.send(session.data_to_send())
    while True:
        data = connection.recv(65536)
        assert data, "the proxy hung up"
        events = session.receive_data(data)
        connection.sendall(session.data_to_send())
        heads = [event for event in events if isinstance(event, h2.events.ResponseReceived)]
        if heads:
            assert dict(heads[0].headers)[b":status"] == b"401"
            return connection


def new_comer(proxy):
    return proxy.send(b"GET /x HTTP/1.1\r\nHost: a\r\n")


def served(proxy):
    """Served over HTTP/1.1, and kept alive."""
    connection = proxy.send(b"GET /served HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n")
    received = b""
    while not received.endswith(b"\r\n0\r\n\r\n"):
        data = connection.recv(65536)
        assert data, "the proxy hung up"
        received += data
    assert received.startswith(b"HTTP/1.1 200 ")
    return connection


REST = 1.5  # seconds after which a served connection has left its thread and waits without one
ORDER = "lingering, refused, new comer, served, resting, at work"


@pytest.mark.parametrize(
    "lower, higher", [(lingering, refused), (refused, new_comer), (new_comer, served)]
)
def test_the_lowest_ranked_connection_gives_way_to_a_new_one(capped, lower, higher):
    """The lower one comes last, so that age alone would spare it."""
    proxy = capped
    connections = [(higher.__name__, higher(proxy)) for _ in range(CAP - 1)]
    if higher is served:
        time.sleep(REST)
    connections.append((lower.__name__, lower(proxy)))
    try:
        assert proxy.ask("/arrived") == (200, b"arrived")
        ports = {connection.getsockname()[1]: name for name, connection in connections}
        wait_until(lambda: len(held(proxy) & ports.keys()) < CAP)
        gave_way = [name for port, name in ports.items() if port not in held(proxy)]
        assert gave_way == [lower.__name__], (
            f"a {gave_way[0].replace('_', ' ')} connection gave way to a new one where the "
            f"{lower.__name__.replace('_', ' ')} one had to; connections give way in the order of "
            f"`ConnectionLoop::Rank` (src/http/connection_loop.h), as ARCHITECTURE.md states: "
            f"{ORDER}"
        )
    finally:
        for _, connection in connections:
            connection.close()


@pytest.mark.parametrize("closing", [False, True], ids=["keep-alive", "closing"])
def test_a_client_that_shuts_its_side_after_a_whole_request_gets_the_answer(
    proxy, platform, closing
):
    """Its input ends while the Gateway is still at the request, which is not its departure."""
    platform.route("GET", "/gateway/slow", lambda _: time.sleep(0.3) or Response(body="answer"))
    ending = b"Connection: close\r\n" if closing else b""
    client = proxy.send(b"GET /slow HTTP/1.1\r\nHost: a\r\nx-api-key: TOKEN\r\n" + ending + b"\r\n")
    client.shutdown(socket.SHUT_WR)
    answer = read_to_end(client)
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer
    assert answer.endswith(b"\r\nanswer\r\n0\r\n\r\n"), answer
