"""Whoever else connects to the proxy, it stays the agent's."""

import contextlib
import os
import re
import resource
import socket
from pathlib import Path

import h2.config
import h2.connection
import h2.settings
import pytest
from harness import PATIENCE, Result, wait_until
from proxy_support import Http2Client, Proxy, proxy, read_to_end, ready
from stand_in import Response

DESCRIPTOR_LIMIT = 1024  # Debian's default for an ordinary account
STRANGERS = 3000
LISTENING = "0A"


def limited_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT))


@pytest.fixture
def limited(ready, platform):
    """A proxy that may open no more than 1,024 descriptors, and its threads and descriptors once
    it has served a request and holds no connection. It has to stop cleanly."""
    if resource.getrlimit(resource.RLIMIT_NOFILE)[1] < 2 * STRANGERS:
        pytest.skip("the strangers need more descriptors than this account may open")
    platform.route("GET", "/gateway/{name}", lambda _, name: Response(body=name))
    gateway = ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]
    proxy = Proxy(ready, *gateway, preexec_fn=limited_descriptors)
    warm = proxy.send(b"GET /warm HTTP/1.1\r\nx-api-key: TOKEN\r\nConnection: close\r\n\r\n")
    assert read_to_end(warm).endswith(b"\r\nwarm\r\n0\r\n\r\n")
    wait_until(lambda: at_rest(proxy))
    yield proxy, resources(proxy)
    assert proxy.interrupt() == Result(0, "", "")


def resources(proxy):
    """Threads and descriptors."""
    process = Path(f"/proc/{proxy.process.pid}")
    threads = int(re.search(r"Threads:\s*(\d+)", (process / "status").read_text())[1])
    return threads, len(os.listdir(process / "fd"))


def at_rest(proxy):
    """No thread serves a connection, and the proxy holds none (a closed one has no inode)."""
    names = []
    for task in Path(f"/proc/{proxy.process.pid}/task").iterdir():
        with contextlib.suppress(
            FileNotFoundError, ProcessLookupError
        ):  # the thread has ended meanwhile
            names.append((task / "comm").read_text().strip())
    port = f":{proxy.address[1]:04X}"
    held = [
        fields
        for fields in (line.split() for line in Path("/proc/net/tcp").read_text().splitlines()[1:])
        if fields[1].endswith(port) and fields[3] != LISTENING and fields[9] != "0"
    ]
    return not held and not any(name in ("corvane-connect", "corvane-stream") for name in names)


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
    wait_until(lambda: at_rest(proxy))
    assert resources(proxy) == rest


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
        b"POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /x HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n"
    )
    assert (
        read_to_end(refused)
        == b"HTTP/1.1 401 Unauthorized\r\nconnection: close\r\ncontent-length: 12\r\n\r\nUnauthorized"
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
