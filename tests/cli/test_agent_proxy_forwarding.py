"""What passes through the proxy arrives as it was sent, in both directions and over both
protocols."""

import gzip
import http.client
import queue
import random
import signal
import socket
import threading
import time

import pytest
from harness import PATIENCE, Result, wait_until
from proxy_support import FAILED, Http2Client, Proxy, proxy, read_to_end, ready
from stand_in import Response, drop_connection

BODY_LIMIT = 32 * 1024 * 1024
HTTP1, HTTP2 = "--http1.1", "--http2-prior-knowledge"
both_protocols = pytest.mark.parametrize("protocol", [HTTP1, HTTP2])


def forwarded(platform):
    return [
        request
        for request in platform.requests
        if not request.path.startswith(("/api/", "/.well-known/"))
    ]


def stream_from_queue(platform, path="/gateway/stream"):
    """What is put into the queue is sent as a chunk; None ends the answer."""
    chunks = queue.Queue()
    platform.route("GET", path, lambda _: Response(chunks=iter(chunks.get, None)))
    return chunks


@both_protocols
def test_only_the_credential_and_the_framing_change(proxy, platform, protocol):
    packed = gzip.compress(b"answer")
    answer = {
        "Content-Encoding": "gzip",
        "Set-Cookie": "a=1",
        "set-cookie": "b=2",
        "X-Empty": "",
        "Location": "/next",
    }
    platform.route(
        "POST",
        "/gateway/v1/{name}",
        Response(307, packed, headers=answer | {"Connection": "close"}),
    )
    headers = [
        "Authorization: Basic x",
        "X-Twice: 1",
        "X-Twice: 2",
        "X-Empty;",
        "Content-Type:",
        "User-Agent: agent",
    ]
    words = [word for header in headers for word in ("-H", header)]
    words += ["--include", "--data-binary", "@-"]

    result = proxy.curl(protocol, "/proxy//v1/a%2Fb%zz?q=%20'+&q=", *words, input=b"\0\xff")

    [request] = forwarded(platform)
    assert (request.target, request.body) == ("/gateway/v1/a%2Fb%zz?q=%20'+&q=", b"\0\xff")
    assert sorted((name.lower(), value) for name, value in request.headers.items()) == [
        ("accept", "*/*"),
        ("authorization", f"Bearer {platform.oauth.issued[-1]}"),
        ("content-length", "2"),
        ("host", platform.origin.removeprefix("http://")),
        ("user-agent", "agent"),
        ("x-empty", ""),
        ("x-twice", "1"),
        ("x-twice", "2"),
    ]
    head, _, body = result.stdout.partition(b"\r\n\r\n")
    status, *fields = (line.strip() for line in head.decode().lower().split("\r\n"))
    assert (status.split()[1], body) == ("307", packed)
    expected = [
        "content-encoding: gzip",
        "set-cookie: a=1",
        "set-cookie: b=2",
        "x-empty:",
        "location: /next",
    ]
    assert fields == expected + ["transfer-encoding: chunked"] * (protocol == HTTP1)


def test_paths_stay_beneath_the_gateway(proxy, platform):
    for target, expected in {
        "/": "/gateway/",
        "/proxy": "/gateway/",
        "/proxyx/y": "/gateway/x/y",
        "/anything/proxy/..a?b=/../": "/gateway/anything/proxy/..a?b=/../",
        "http://elsewhere.example/proxy/a": "/gateway/a",
    }.items():
        assert proxy.ask(target)[0] == 404
        assert forwarded(platform)[-1].target == expected

    platform.requests.clear()
    for target in [
        "/proxy/../a",
        "/proxy..",
        "/a/%2e%2E/b",
        "/..\\a",
        "/a%5c..%2fb",
        "/a/..?q",
        "/a/..#f",
    ]:
        assert proxy.ask(target) == (
            502,
            FAILED + b"local request path must not contain a `..` segment",
        )
    assert platform.requests == []


@both_protocols
def test_uploads_pass_up_to_the_limit(proxy, platform, protocol):
    platform.route("PUT", "/gateway/echo", lambda request: Response(body=request.body))
    body = random.randbytes(BODY_LIMIT)
    with_length, of_unknown_length = ["-X", "PUT", "--data-binary", "@-"], ["-T", "-"]
    for words in (with_length, of_unknown_length):
        assert proxy.curl(protocol, "/echo", *words, input=body).stdout == body
        refused = proxy.curl(protocol, "/echo", *words, input=body + b"!")
        assert refused.stdout == FAILED + b"local request body exceeded the proxy limit"
    assert len(forwarded(platform)) == 2


def test_a_refusal_reaches_a_client_that_uploads_first(proxy):
    assert proxy.ask(method="POST", body=bytes(BODY_LIMIT // 2), headers={}) == (
        401,
        b"Unauthorized",
    )


def test_a_body_is_invited_only_after_authentication(proxy, platform):
    head = b"POST /x HTTP/1.1\r\nx-api-key: %s\r\nExpect: 100-continue\r\n"
    head += b"Content-Length: 2\r\nConnection: close\r\n\r\n"
    assert read_to_end(proxy.send(head % b"wrong")).startswith(b"HTTP/1.1 401 ")

    connection = proxy.send(head % b"TOKEN")
    assert connection.recv(100) == b"HTTP/1.1 100 Continue\r\n\r\n"
    connection.sendall(b"hi")
    assert read_to_end(connection).startswith(b"HTTP/1.1 404 ")

    client = Http2Client(proxy)
    stream = client.begin("/x", "POST", expect="100-continue")
    client.wait_until(lambda: stream.heads)
    client.session.send_data(stream.id, b"ho", end_stream=True)
    client.wait_until(lambda: stream.ending)
    assert [head[":status"] for head in stream.heads] == ["100", "404"]
    assert [request.body for request in forwarded(platform)] == [b"hi", b"ho"]


def test_a_truncated_upload_is_never_forwarded(proxy, platform):
    for rest in [
        b"Content-Length: 9\r\n\r\nhalf",
        b"Transfer-Encoding: chunked\r\n\r\n4\r\nhalf\r\n",
    ]:
        connection = proxy.send(b"POST /x HTTP/1.1\r\nx-api-key: TOKEN\r\n" + rest)
        connection.shutdown(socket.SHUT_WR)
        assert read_to_end(connection).endswith(
            FAILED + b"local request body exceeded the proxy limit"
        )

    client = Http2Client(proxy)
    stream = client.begin("/x", "POST", expect="100-continue")
    client.wait_until(lambda: stream.heads)
    client.session.send_data(stream.id, b"half")
    client.session.reset_stream(stream.id)
    client.flush()
    assert proxy.interrupt().status == 0
    assert forwarded(platform) == []


def test_pipelined_requests_and_answers_without_a_body_keep_their_frames(proxy, platform):
    platform.route("GET", "/gateway/{status}", lambda _, status: Response(int(status)))
    platform.route("HEAD", "/gateway/200", Response(body="unseen"))
    platform.route("POST", "/gateway/echo", lambda request: Response(body=request.body))
    answers = proxy.send(
        b"HEAD /200 HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n"
        b"GET /204 HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n"
        b"\r\nGET /304 HTTP/1.1\r\nx-api-key: TOKEN\r\n\r\n"
        b"POST /echo HTTP/1.1\r\nx-api-key: TOKEN\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"1;e\r\nz\r\n0\r\nLate: 1\r\n\r\n"
        b"POST /echo HTTP/1.0\r\nx-api-key: TOKEN\r\nContent-Length: 3\r\n\r\nold"
    )
    assert read_to_end(answers) == (
        b"HTTP/1.1 200 OK\r\n\r\n"
        b"HTTP/1.1 204 No Content\r\n\r\n"
        b"HTTP/1.1 304 Not Modified\r\n\r\n"
        b"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n"
        b"HTTP/1.1 200 OK\r\nconnection: close\r\n\r\nold"
    )
    assert not any("Late" in request.headers for request in forwarded(platform))


def test_each_chunk_is_passed_on_as_it_comes(proxy, platform):
    chunks = stream_from_queue(platform)
    response = proxy.begin("/stream").getresponse()
    for chunk in (b"first", b"second"):
        chunks.put(chunk)
        assert response.read(len(chunk)) == chunk
    chunks.put(None)
    assert response.read() == b""


def test_http2_streams_do_not_wait_for_each_other(proxy, platform):
    large = random.randbytes(1 << 20)
    platform.route(
        "GET", "/gateway/large", Response(body=large, headers={"Keep-Alive": "timeout=5"})
    )
    client = Http2Client(proxy)
    stalled = client.begin("/large")
    client.wait_until(lambda: len(stalled.body) == 65535)

    streams = []
    for number in range(20):
        chunks, stream = stream_from_queue(platform, f"/gateway/{number}"), client.begin(
            f"/{number}"
        )
        client.wait_until(lambda: stream.heads)
        streams.append((chunks, stream))
    for chunks, stream in reversed(streams):
        chunks.put(b"%d" % stream.id)
        client.wait_until(lambda: stream.body == b"%d" % stream.id)
        chunks.put(None)
    client.session.increment_flow_control_window(len(large), stalled.id)
    client.wait_until(lambda: all(stream.ending == "end" for stream in client.streams.values()))
    assert stalled.body == large


@pytest.mark.parametrize("protocol", ["--http1.0", HTTP1, HTTP2])
def test_a_broken_answer_is_never_a_clean_end(proxy, platform, protocol):
    def chunks():
        yield b"partial"
        raise ConnectionResetError

    platform.route("GET", "/gateway/chunks", Response(chunks=chunks()))
    longer = {"Content-Length": 99, "Connection": "close"}
    platform.route("GET", "/gateway/short", Response(body="partial", headers=longer))
    platform.route("GET", "/gateway/nothing", drop_connection)
    for target in ("/chunks", "/short"):
        assert proxy.curl(protocol, target).returncode in (
            18,
            56,
            92,
        )  # partial, reset, stream error
    assert proxy.curl(protocol, "/nothing").stdout == FAILED + b"Gateway request failed"


# A client that shuts its side first and then closes its socket sends nothing at the close.
@pytest.mark.parametrize(
    "protocol, shuts_first",
    [(HTTP1, False), (HTTP1, True), (HTTP2, False)],
    ids=["http1-closing", "http1-shutting-its-side-then-closing", "http2-resetting-the-stream"],
)
@pytest.mark.parametrize(
    "answer", [b"", b"HTTP/1.1 200 OK\r\n\r\n"], ids=["unanswered", "streaming"]
)
def test_the_upstream_request_ends_when_the_client_leaves(ready, protocol, shuts_first, answer):
    with socket.create_server(("127.0.0.1", 0)) as gateway:
        gateway.settimeout(PATIENCE)
        proxy = Proxy(
            ready, "--port", "0", "--gateway-url", f"http://localhost:{gateway.getsockname()[1]}"
        )
        client = Http2Client(proxy) if protocol == HTTP2 else None
        request = (client or proxy).begin("/x")
        if client:
            client.flush()
        upstream, _ = gateway.accept()
    upstream.settimeout(20)  # less than the proxy's own wait for an answer
    assert upstream.recv(65536).startswith(b"GET /x ")
    upstream.sendall(answer)

    if client:
        client.wait_until(lambda: not answer or request.heads)
        client.session.reset_stream(request.id)
        client.flush()
    else:
        assert not answer or request.sock.recv(65536)
        if shuts_first:
            request.sock.shutdown(socket.SHUT_WR)
            time.sleep(0.5)  # for the proxy to find the client still there
        request.close()
    assert read_to_end(upstream) == b""
    assert proxy.interrupt() == Result(0, "", "")


def test_two_requests_wait_for_the_gateway_and_a_third_is_refused(proxy, platform):
    release, chunks = threading.Event(), queue.Queue()
    platform.route(
        "GET", "/gateway/slow", lambda _: release.wait() and Response(chunks=iter(chunks.get, None))
    )
    waiting = [proxy.begin("/slow") for _ in range(2)]
    wait_until(lambda: len(forwarded(platform)) == 2)

    refused = proxy.begin().getresponse()
    assert (refused.status, refused.read()) == (
        502,
        FAILED + b"too many concurrent local Gateway requests",
    )
    assert refused.headers["Content-Type"] == "text/plain; charset=utf-8"
    assert proxy.ask(headers={}) == (401, b"Unauthorized")

    release.set()
    streaming = [connection.getresponse() for connection in waiting]
    assert proxy.ask()[0] == 404
    assert [response.status for response in streaming] == [200, 200]
    assert sum(request.path == "/api/oauth/token" for request in platform.requests) == 1
    chunks.put(None)
    chunks.put(None)


def test_stopping_closes_idle_connections_and_finishes_the_rest(proxy, platform):
    old_chunks, new_chunks = stream_from_queue(platform, "/gateway/1"), stream_from_queue(
        platform, "/gateway/2"
    )
    idle = proxy.begin()
    idle.getresponse().read()
    response = proxy.begin("/1").getresponse()
    client = Http2Client(proxy)
    stream = client.begin("/2")
    client.wait_until(lambda: stream.heads)

    proxy.process.send_signal(signal.SIGINT)
    assert read_to_end(idle.sock) == b""
    for chunks in (old_chunks, new_chunks):
        chunks.put(b"last words")
        chunks.put(None)
    assert response.read() == b"last words"
    assert b"last words" in read_to_end(client.socket)
    assert proxy.wait() == Result(0, "", "")


def test_each_request_of_a_keep_alive_agent_reaches_the_gateway_on_a_connection_of_its_own(ready):
    """The agent keeps its one connection to the proxy, and the Gateway answers as if it would keep
    each of its own. Still each request reaches the Gateway on a new connection, and the one before
    is closed while the proxy's thread is busy with the next, not only when that thread ends."""
    with socket.create_server(("127.0.0.1", 0)) as gateway:
        gateway.settimeout(PATIENCE)
        proxy = Proxy(
            ready, "--port", "0", "--gateway-url", f"http://localhost:{gateway.getsockname()[1]}"
        )
        local = http.client.HTTPConnection(*proxy.address, timeout=PATIENCE)
        local_sockets, previous = [], None
        for method in ["GET", "HEAD", "GET", "POST", "HEAD", "GET"]:
            body = b"body" if method == "POST" else b""
            local.request(method, "/x", body or None, {"x-api-key": proxy.token})
            upstream, _ = gateway.accept()
            if previous is not None:
                assert read_to_end(previous) == b""
            upstream.settimeout(PATIENCE)
            received = b""
            while not received.endswith(b"\r\n\r\n" + body):
                part = upstream.recv(65536)
                assert part, received
                received += part
            assert received.startswith(f"{method} /x ".encode())
            # The answer to a HEAD has a length but no body.
            answer = b"" if method == "HEAD" else b"ok"
            upstream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + answer)
            assert local.getresponse().read() == answer
            local_sockets.append(local.sock)
            previous = upstream
        assert read_to_end(previous) == b""
        assert local_sockets[0] is not None and set(local_sockets) == {local_sockets[0]}
        local.close()
        assert proxy.interrupt() == Result(0, "", "")
