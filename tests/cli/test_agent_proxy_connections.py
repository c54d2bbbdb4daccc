"""Whoever else connects to the proxy, it stays the agent's."""

import contextlib
import resource
import socket
import time

import h2.config
import h2.connection
import h2.settings
import pytest
from harness import PATIENCE, wait_until
from proxy_support import (
    DESCRIPTOR_LIMIT,
    STRANGERS,
    Http2Client,
    at_rest,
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
