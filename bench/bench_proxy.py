"""The Gateway proxy, beside nginx as a proxy to the same upstream."""

import contextlib
import json
import os
import pwd
import re
import resource
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

from cli.agents import (
    ATTACKS,
    PACE_ROWS,
    REQUESTS,
    STYLES,
    WIDTHS,
    Peaks,
    agents_at_once,
    lone_agent,
    p99,
    served_before,
)
from cli.stranger import Strangers
from harness import EXECUTABLE, Row, memory_row, ratio_row
from stand_in import Platform, Response
from stand_in.keyring import Keyring
from stand_in.tether import tethered

NGINX = """
daemon off; pid nginx.pid; events {{}}
http {{
  access_log off; keepalive_requests 1000000;
  client_body_temp_path .; proxy_temp_path .; fastcgi_temp_path .;
  scgi_temp_path .; uwsgi_temp_path .;
  server {{ listen 127.0.0.1:{port}; location / {{ {location} }} }}
}}"""
CHUNKED_HEAD = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
LAST_CHUNK = b"0\r\n\r\n"
DESCRIPTOR_LIMIT = 1024  # Debian's default for an ordinary account
STRANGERS = 3000
UPLOAD = 20 << 20
RECONNECTING = "strangers reconnecting"
REQUESTS_APART = 2_000  # each on a connection of its own


def chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


def receive_until(connection, ending):
    data = b""
    while not data.endswith(ending):
        received = connection.recv(65536)
        assert received, data
        data += received
    return data


def connect(port):
    deadline = time.monotonic() + 60
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            assert time.monotonic() < deadline
            time.sleep(0.01)


class Proxies(contextlib.ExitStack):
    """Starts servers, and stops them at the end."""

    def __init__(self, bench):
        super().__init__()
        self.bench = bench

    def start(self, *command, preexec_fn=None, ending=signal.SIGKILL, **options):
        """`ending` is the signal that the server gets if the benchmark ends first, however it
        ends."""
        process = subprocess.Popen(
            command,
            env=self.bench.env,
            cwd=self.bench.directory,
            stdout=subprocess.PIPE,
            preexec_fn=tethered(preexec_fn, ending),
            **options,
        )
        self.enter_context(process)
        self.callback(process.terminate)
        return process

    def nginx(self, location):
        with socket.create_server(("127.0.0.1", 0)) as probe:
            port = probe.getsockname()[1]
        directory = self.bench.directory / f"nginx-{port}"
        directory.mkdir()
        (directory / "nginx.conf").write_text(NGINX.format(port=port, location=location))
        # Its worker would outlive a master that is killed; told to stop, the master ends it.
        self.start(
            "nginx", "-p", directory, "-c", "nginx.conf", "-e", "stderr", ending=signal.SIGTERM
        )
        connect(port).close()
        return port

    def ours(self, upstream, **options):
        """`upstream` is the Gateway's port on 127.0.0.1, or its URL."""
        url = upstream if isinstance(upstream, str) else f"http://127.0.0.1:{upstream}"
        serve = "--beta --output json agent proxy serve --port 0 --gateway-url".split()
        process = self.start(EXECUTABLE, *serve, url, **options)
        report = json.loads(process.stdout.readline())["data"]
        request = (
            "GET /v1/messages HTTP/1.1\r\nHost: localhost\r\n"
            f"x-api-key: {report['token']}\r\n\r\n"
        ).encode()
        port = int(report["base_url"].rpartition(":")[2])
        return Proxy(port, request, Path(f"/proc/{process.pid}"), report["token"])

    def before(self, upstream_port):
        """Our proxy and nginx. Each gets the same request."""
        ours, url = self.ours(upstream_port), f"http://127.0.0.1:{upstream_port}"
        return ours, Proxy(
            self.nginx(f"proxy_pass {url}; proxy_http_version 1.1; proxy_buffering off;"),
            ours.request,
        )


class Proxy:
    def __init__(self, port, request, process=None, token=None):
        self.port, self.request, self.process, self.token = port, request, process, token
        self.address = ("127.0.0.1", port)

    def open_stream(self, gateway, head=CHUNKED_HEAD):
        """The client's and the upstream's end of an answer whose head has passed."""
        client = connect(self.port)
        client.sendall(self.request)
        upstream, _ = gateway.accept()
        upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, True)
        receive_until(upstream, b"\r\n\r\n")
        upstream.sendall(head)
        assert receive_until(client, b"\r\n\r\n").startswith(b"HTTP/1.1 200")
        return client, upstream

    def resources(self):
        time.sleep(0.2)  # for the threads of closed connections to end
        return len(os.listdir(self.process / "task")), len(os.listdir(self.process / "fd"))

    def peak_megabytes(self):
        return self.megabytes("VmHWM")

    def megabytes(self, kind="VmRSS"):
        return (
            int(re.search(rf"{kind}:\s*(\d+)", (self.process / "status").read_text())[1])
            * 1024
            / 1e6
        )


def median_delays(trips, runs):
    """Each trip is (sender, bytes, receiver, ending). They take turns, so that a busy moment falls
    on all."""
    times = [[] for _ in trips]
    for _ in range(runs):
        for samples, (sender, data, receiver, ending) in zip(times, trips):
            start = time.perf_counter()
            sender.sendall(data)
            receive_until(receiver, ending)
            samples.append(time.perf_counter() - start)
    return [statistics.median(samples) for samples in times]


def as_post(request):
    """The same request as a POST with a small body."""
    return request.replace(b"GET ", b"POST ", 1).replace(
        b"\r\n\r\n", b"\r\nContent-Length: 2\r\n\r\nhi"
    )


def delay_row(work, condition, measure, at_most):
    """The ratio of the two delays that `measure(patience)` gives, ours and nginx's. Under a
    condition a socket waits `patience` seconds at most, and a failure misses the row."""
    work = ", ".join(filter(None, [work, condition]))
    try:
        seconds, peer_seconds = measure(30 if condition else None)
    except (OSError, AssertionError) as error:
        return Row(work, f"failed: {type(error).__name__}", "nginx", f"{at_most}x", False)
    return ratio_row(work, seconds, "nginx", peer_seconds, at_most)


def request_delays(ours, nginx, condition=""):
    def measure(change, patience):
        with connect(ours.port) as first, connect(nginx.port) as second:
            first.settimeout(patience)
            second.settimeout(patience)
            ending = b"pong\r\n" + LAST_CHUNK
            trips = [
                (first, change(ours.request), first, ending),
                (second, change(nginx.request), second, b"pong"),
            ]
            return median_delays(trips, runs=10_000)

    for method, change in [("GET", lambda request: request), ("POST", as_post)]:
        work = f"proxy: small {method} request"
        yield delay_row(work, condition, lambda patience: measure(change, patience), at_most=1.5)


def small_requests(ours, nginx):
    before = ours.resources()
    yield from request_delays(ours, nginx)
    after = ours.resources()
    counts = ["{} threads, {} descriptors".format(*count) for count in (after, before)]
    yield Row(
        "proxy: after 20,000 requests",
        counts[0],
        "",
        counts[1],
        all(map(int.__le__, after, before)),
    )


def chunk_delay(ours, nginx, gateway, condition=""):
    def measure(patience):
        event = chunk(b'data: {"delta":"word"}\n\n')
        gateway.settimeout(patience)  # for a request that never reaches it
        try:
            streams = [proxy.open_stream(gateway) for proxy in (ours, nginx)]
        finally:
            gateway.settimeout(None)
        for client, _ in streams:
            client.settimeout(patience)
        trips = [(upstream, event, client, event) for client, upstream in streams]
        delays = median_delays(trips, 10_000)
        for client, upstream in streams:
            upstream.sendall(LAST_CHUNK)
            receive_until(client, LAST_CHUNK)
        return delays

    return delay_row("proxy: streamed chunk", condition, measure, at_most=1.25)


def stalled_client(ours, gateway):
    size, block = 512 << 20, bytes(1 << 20)
    client, upstream = ours.open_stream(
        gateway, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size
    )
    threading.Thread(
        target=lambda: [upstream.sendall(block) for _ in range(size // len(block))]
    ).start()
    time.sleep(2)
    zeros = 0  # the framing of the chunks has none
    while zeros < size:
        received = client.recv(1 << 20)
        assert received
        zeros += received.count(0)
    return memory_row("proxy: 512 MiB to a stalled client", ours.peak_megabytes(), at_most=32)


def many_streams(ours, gateway):
    streams = [
        (chunk(os.urandom(500).hex().encode()), *ours.open_stream(gateway)) for _ in range(200)
    ]
    for data, _, upstream in streams:
        upstream.sendall(data + LAST_CHUNK)
    broken = sum(
        receive_until(client, b"\r\n" + LAST_CHUNK) != data + LAST_CHUNK
        for data, client, _ in streams
    )
    return Row("proxy: 200 open streams", f"{broken} altered", "", "0 altered", broken == 0)


def limited_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT))


def strangers(proxies, upstream_port):
    """Connections without the token, to a proxy under a limit of 1,024 descriptors: half idle after
    their 401, half with a head that never ends. Then the agent connects."""
    ours = proxies.ours(upstream_port, preexec_fn=limited_descriptors)
    with connect(ours.port) as first:
        first.sendall(ours.request)
        receive_until(first, b"pong\r\n" + LAST_CHUNK)
    threads, descriptors = ours.resources()
    megabytes = ours.megabytes()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 2 * STRANGERS), hard))
    with contextlib.ExitStack() as held:
        for number in range(STRANGERS):
            stranger = held.enter_context(connect(ours.port))
            stranger.sendall(
                b"GET /x HTTP/1.1\r\nHost: a\r\n" + (b"\r\n" if number % 2 else b"X-Endless: ")
            )
        with connect(ours.port) as agent:
            agent.settimeout(30)
            try:
                agent.sendall(ours.request)
                answered = receive_until(agent, b"pong\r\n" + LAST_CHUNK).startswith(
                    b"HTTP/1.1 200"
                )
            except (OSError, AssertionError):
                answered = False
        flood_threads, flood_descriptors = ours.resources()
        flood_megabytes = ours.megabytes()

    counts = (flood_descriptors - descriptors, flood_threads, flood_megabytes)
    limits = (DESCRIPTOR_LIMIT // 2, threads, megabytes + 8)
    return Row(
        f"proxy: {STRANGERS:,} connections without the token",
        "{} held, {} threads, {:.1f} MB, agent {}".format(
            *counts, "served" if answered else "NOT served"
        ),
        f"at rest: {threads} threads, {megabytes:.1f} MB",
        "{} held, {} threads, {:.1f} MB".format(*limits),
        answered and all(map(float.__le__, map(float, counts), map(float, limits))),
    )


def attacked(proxies, upstream_port, works, measure):
    """The rows named `works` that `measure(ours)` gives for a proxy under a limit of 1,024
    descriptors while strangers reconnect, or why they are missing."""
    if os.geteuid() != 0:
        reason = "not measured: only root can start strangers as another account"
        return [Row(f"{work}, {RECONNECTING}", reason, "", "", False) for work in works]
    ours = proxies.ours(upstream_port, preexec_fn=limited_descriptors)
    # Three processes of 200 connections each, more than the 152 to 184 that the limit allows.
    with Strangers("refused", ours.port, 200, pwd.getpwnam("nobody")):
        return list(measure(ours))


def attacked_requests(proxies, upstream_port, nginx):
    works = ["proxy: small GET request", "proxy: small POST request"]
    delays = lambda ours: request_delays(ours, nginx, RECONNECTING)  # noqa: E731
    return attacked(proxies, upstream_port, works, delays)


def attacked_chunk(proxies, nginx, gateway):
    works, port = ["proxy: streamed chunk"], gateway.getsockname()[1]
    delays = lambda ours: [chunk_delay(ours, nginx, gateway, RECONNECTING)]  # noqa: E731
    return attacked(proxies, port, works, delays)


def beside_forbidden_headers(proxies, upstream_port):
    """The agent's small GET request on a new connection while strangers of another account send
    HTTP/2 heads with a header that the protocol forbids, beside the same request at peace, on the
    same proxy."""
    work = "proxy: GET on a new connection, strangers sending forbidden headers"
    if os.geteuid() != 0:
        reason = "not measured: only root can start strangers as another account"
        return Row(work, reason, "", "", False)
    ours = proxies.ours(upstream_port, preexec_fn=limited_descriptors)

    def median_delay(patience):
        """Of a request on a new connection, which waits behind the strangers' to be accepted."""
        samples = []
        for _ in range(REQUESTS_APART):
            start = time.perf_counter()
            with connect(ours.port) as agent:
                agent.settimeout(patience)
                agent.sendall(ours.request)
                receive_until(agent, b"pong\r\n" + LAST_CHUNK)
            samples.append(time.perf_counter() - start)
        return statistics.median(samples)

    try:
        at_peace = median_delay(None)
        with Strangers("forbidden-header", ours.port, 128, pwd.getpwnam("nobody"), processes=2):
            beside = median_delay(30)
    except (OSError, AssertionError) as error:
        return Row(work, f"failed: {type(error).__name__}", "at peace", "1.5x", False)
    return ratio_row(work, beside, "at peace", at_peace, at_most=1.5)


# A plain server that takes each connection from its backlog and closes it with a reset, the
# cheapest end of a connection, in C, which costs no more than its system calls.
ACCEPT_AND_CLOSE = r"""
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  if (bind(listener, (struct sockaddr *)&address, size) || listen(listener, SOMAXCONN) ||
      getsockname(listener, (struct sockaddr *)&address, &size))
    return 1;
  printf("%d\n", ntohs(address.sin_port));
  fflush(stdout);
  while (1) {
    int connection = accept(listener, NULL, NULL);
    struct linger at_once = {.l_onoff = 1, .l_linger = 0};
    if (connection < 0) continue;
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    close(connection);
  }
}
"""
# Connects COUNT times to 127.0.0.1:PORT and sends nothing; says "ready" once every connection is
# established, which the kernel does while the server waits, and holds them until its input ends.
BACKLOG_FILLER = """
import resource, select, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
sockets = [socket.socket() for _ in range(count)]
waiting = select.poll()
for each in sockets:
    each.setblocking(False)
    each.connect_ex(("127.0.0.1", port))
    waiting.register(each, select.POLLOUT)
left = count
while left:
    events = waiting.poll()
    for descriptor, _ in events:
        waiting.unregister(descriptor)
    left -= len(events)
print("ready", flush=True)
sys.stdin.read()
"""
BACKLOG = 3000  # within the 4,096 that the kernel keeps waiting for a server
LISTENING = 10


def backlog_of(port):
    """How many connections wait to be accepted by the server that listens on 127.0.0.1:PORT, as
    the kernel's socket diagnostics tell."""
    with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 4) as diagnostics:  # NETLINK_SOCK_DIAG
        request = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, 1 << LISTENING)
        request += struct.pack("!HH", port, 0) + socket.inet_aton("127.0.0.1") + bytes(28)
        request += struct.pack("=III", 0, 0xFFFFFFFF, 0xFFFFFFFF)
        diagnostics.send(struct.pack("=IHHII", 16 + len(request), 20, 1, 0, 0) + request)
        answer = diagnostics.recv(65536)
    assert struct.unpack_from("=H", answer, 4)[0] == 20, "the listener is not found"
    return struct.unpack_from("=I", answer, 16 + 4 + 48 + 4)[0]


def seconds_to_drain(pid, port, account):
    """What the stopped server takes, once it goes on, to empty a backlog of BACKLOG connections of
    `account` that send nothing."""
    filler = subprocess.Popen(
        [sys.executable, "-c", BACKLOG_FILLER, str(port), str(BACKLOG)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        user=account.pw_uid,
        group=account.pw_gid,
        extra_groups=[],
        preexec_fn=tethered(),
    )
    with filler:
        os.kill(pid, signal.SIGSTOP)
        try:
            assert filler.stdout.readline() == b"ready\n", "the backlog was not filled"
            assert backlog_of(port) >= BACKLOG
        finally:
            started = time.perf_counter()
            os.kill(pid, signal.SIGCONT)
        while backlog_of(port) > 0:
            time.sleep(0.0002)
        seconds = time.perf_counter() - started
        filler.stdin.close()
    return seconds


def accept_path(proxies, upstream_port):
    """Strangers' connections turned over by the proxy's accepting path, under a limit of 1,024
    descriptors, against a plain accept-and-close loop: the time to empty a backlog of idle
    connections of another account, all but the proxy's share of which are reset at once."""
    work = "proxy: stranger connections turned over, each"
    if os.geteuid() != 0:
        reason = "not measured: only root can start strangers as another account"
        return Row(work, reason, "", "", False)
    ours = proxies.ours(upstream_port, preexec_fn=limited_descriptors)
    source = proxies.bench.directory / "accept_and_close.c"
    source.write_text(ACCEPT_AND_CLOSE)
    subprocess.run(
        ["cc", "-O2", "-o", source.with_suffix(""), source], check=True, preexec_fn=tethered()
    )
    plain = proxies.start(source.with_suffix(""))
    plain_port = int(plain.stdout.readline())
    nobody = pwd.getpwnam("nobody")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, max(hard, 2 * BACKLOG)))
    # They take turns, so that a busy moment of the machine falls on both alike.
    rounds = [
        (
            seconds_to_drain(int(ours.process.name), ours.port, nobody),
            seconds_to_drain(plain.pid, plain_port, nobody),
        )
        for _ in range(5)
    ]
    seconds = statistics.median(each for each, _ in rounds) / BACKLOG
    floor = statistics.median(each for _, each in rounds) / BACKLOG
    row = ratio_row(work, seconds, "accept and reset", floor, at_most=3)
    return Row(
        row.work,
        f"{1 / seconds:,.0f} a second, {seconds * 1e6:.3g} µs, {seconds / floor:.2f}x",
        f"accept and reset: {1 / floor:,.0f} a second, {floor * 1e6:.3g} µs",
        row.limit,
        row.met,
    )


def read_upload(gateway):
    """Answers each request of the proxy once its whole body has come."""
    while True:
        try:
            upstream, _ = gateway.accept()
        except OSError:
            return
        with upstream:
            received = b""
            while b"\r\n\r\n" not in received:
                received += upstream.recv(1 << 20)
            head, _, body = received.partition(b"\r\n\r\n")
            length = int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)[1])
            while len(body) < length:
                body += upstream.recv(1 << 20)
            upstream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def uploads(proxies):
    """Four uploads of 20 MiB each, with a declared length or in chunks, each kind to a proxy of its
    own: its peak, and what it holds afterwards."""
    gateway = proxies.enter_context(socket.create_server(("127.0.0.1", 0)))
    threading.Thread(target=read_upload, args=(gateway,), daemon=True).start()
    body = os.urandom(UPLOAD)
    figures = []
    for framing in (
        b"Content-Length: %d\r\n\r\n%s" % (UPLOAD, body),
        b"Transfer-Encoding: chunked\r\n\r\n",
    ):
        ours = proxies.ours(gateway.getsockname()[1])
        for _ in range(4):
            with connect(ours.port) as client:
                client.sendall(
                    ours.request.replace(b"GET ", b"PUT ", 1).replace(
                        b"\r\n\r\n", b"\r\n" + framing
                    )
                )
                if framing.startswith(b"Transfer"):
                    for start in range(0, UPLOAD, 1 << 20):
                        client.sendall(chunk(body[start : start + (1 << 20)]))
                    client.sendall(LAST_CHUNK)
                assert receive_until(client, b"\r\n\r\n").startswith(b"HTTP/1.1 200")
        ours.resources()
        figures.append((ours.peak_megabytes(), ours.megabytes()))
    (peak, after), (chunked_peak, chunked_after) = figures
    return Row(
        "proxy: four 20 MiB uploads without a length",
        f"{chunked_peak:.1f} MB peak, {chunked_after:.1f} MB after",
        f"with a length: {peak:.1f} MB, {after:.1f} MB",
        f"{peak + 1:.1f} MB, {after + 1:.1f} MB",
        chunked_peak <= peak + 1 and chunked_after <= after + 1,
    )


def sign_in(bench, platform, keyring):
    origin, organization, project = (
        platform.origin,
        platform.organization,
        platform.projects[0].name,
    )
    keyring.save_session(origin, organization, platform.oauth.new_session())
    bench.env |= keyring.variables
    state = bench.directory / ".corvane"
    state.mkdir()
    (state / "active-oauth.toml").write_text(
        f'version = 1\nresource = "{origin}"\norganization = "{organization}"\n'
    )
    bench.run([EXECUTABLE, "--no-input", "init", "use", "--name", project, "--permission", "send"])


# Each agent's requests for this long at peace, and as long again beside the strangers; a request
# that has had no answer after GIVEN_UP seconds of silence is lost.
MEASURED = 5
GIVEN_UP = 5


def pace(proxies, gateway_url, name, strangers):
    """The three agents of the proxy's own account at once, at peace and then beside strangers of
    another account, on a proxy under a limit of 1,024 descriptors: what each keeps of its pace,
    and the most descriptors that the proxy holds."""
    work = f"pace beside {name}"
    if os.geteuid() != 0:
        reason = "not measured: only root can start strangers as another account"
        return [Row(work, reason, "", "", False)]
    ours = proxies.ours(gateway_url, preexec_fn=limited_descriptors)

    def measured():
        ends = time.monotonic() + MEASURED
        return agents_at_once(ours, GIVEN_UP, lambda _: time.monotonic() < ends)

    try:
        at_peace = measured()
        with Peaks(int(ours.process.name), counted=True, turn=0.01) as peaks:
            with contextlib.ExitStack() as running:
                for manner, processes, width in strangers:
                    running.enter_context(
                        Strangers(manner, ours.port, width, pwd.getpwnam("nobody"), processes)
                    )
                beside = measured()
    except (OSError, AssertionError) as error:
        return [Row(work, f"failed: {type(error).__name__}: {error}", "", "", False)]
    finally:
        os.kill(int(ours.process.name), signal.SIGINT)

    # Strangers' connections hold at most half of the descriptors, whatever they do.
    held, most = peaks.most_descriptors, DESCRIPTOR_LIMIT // 2
    rows = [Row(f"{work}: descriptors at the peak", str(held), "", str(most), held <= most)]
    for style in STYLES:
        seconds, own = beside[style], at_peace[style]
        lost, count, own_count = seconds.count(None), len(seconds), len(own)
        slowest, own_slowest = p99(seconds), p99(own)
        at_least, at_most = 0.6 * own_count, max(3 * own_slowest, 0.3)
        rows += [
            Row(
                f"{work}: {style}, lost",
                f"{lost} of {count}",
                "",
                str(max(1, count // 100)),
                lost <= max(1, count // 100),
            ),
            Row(
                f"{work}: {style}, requests",
                str(count),
                f"at peace: {own_count}",
                f"at least {at_least:.3g} (60 %)",
                count >= at_least,
            ),
            Row(
                f"{work}: {style}, p99",
                f"{slowest:.3f} s",
                f"at peace: {own_slowest:.3f} s",
                f"{at_most:.3f} s",
                slowest <= at_most,
            ),
        ]
    return rows


def echoing_gateway(platform):
    """The URL of a Gateway that answers a GET with the last word of its path and a POST with its
    body, and descriptors enough for the strangers."""
    platform.route("GET", "/gateway/{name}", lambda _, name: Response(body=name))
    platform.route("POST", "/gateway/{name}", lambda request, name: Response(body=request.body))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, max(hard, 2 * STRANGERS)))
    return f"{platform.origin}/gateway"


def pace_rows(proxies, gateway_url):
    """Each row of strangers alone: those of two rows at once would be each other's load, and no
    measure of what the proxy keeps for its agents."""
    for name, strangers in PACE_ROWS.items():
        print(f"measuring the pace beside {name}", file=sys.stderr)
        yield from pace(proxies, gateway_url, name, strangers)


def attack(proxies, gateway_url, name, manner, style):
    """The p99 of the one agent beside three processes of strangers of another account, on a proxy
    under a limit of 1,024 descriptors, as `make test` runs it without a clock."""
    work = f"p99 of the agent beside {name}"
    if os.geteuid() != 0:
        reason = "not measured: only root can start strangers as another account"
        return Row(work, reason, "", "", False)
    ours = proxies.ours(gateway_url, preexec_fn=limited_descriptors)
    try:
        served = served_before(ours, style)
        with Strangers(manner, ours.port, WIDTHS[manner], pwd.getpwnam("nobody")):
            seconds = lone_agent(ours, style, served)
    except (OSError, AssertionError) as error:
        return Row(work, f"failed: {type(error).__name__}: {error}", "", "", False)
    finally:
        os.kill(int(ours.process.name), signal.SIGINT)
    # The p99 counts the answered requests only, so the lost ones are held on their own.
    slowest, lost, most_lost = p99(seconds), seconds.count(None), max(1, len(seconds) // 100)
    measured = f"{slowest:.3f} s, lost {lost} of {len(seconds)}"
    return Row(work, measured, "", f"2 s, lost {most_lost}", slowest <= 2 and lost <= most_lost)


def attack_rows(proxies, gateway_url):
    for name, (manner, style) in ATTACKS.items():
        print(f"measuring the agent beside {name}", file=sys.stderr)
        yield attack(proxies, gateway_url, name, manner, style)


def measure(bench):
    with Platform() as platform, Keyring() as keyring, Proxies(bench) as proxies:
        sign_in(bench, platform, keyring)
        pong = proxies.nginx("return 200 pong;")
        ours, nginx = proxies.before(pong)
        yield from small_requests(ours, nginx)
        yield strangers(proxies, pong)

        yield from attacked_requests(proxies, pong, nginx)
        yield beside_forbidden_headers(proxies, pong)
        yield accept_path(proxies, pong)

        gateway = proxies.enter_context(socket.create_server(("127.0.0.1", 0)))
        ours, nginx = proxies.before(gateway.getsockname()[1])
        yield chunk_delay(ours, nginx, gateway)
        yield from attacked_chunk(proxies, nginx, gateway)
        yield stalled_client(ours, gateway)
        yield many_streams(ours, gateway)
        yield uploads(proxies)
        gateway_url = echoing_gateway(platform)
        yield from attack_rows(proxies, gateway_url)
        yield from pace_rows(proxies, gateway_url)
