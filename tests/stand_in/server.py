"""A loopback HTTP server that records what it is asked, and that a test can make misbehave.

One port serves plain HTTP, HTTPS, and CONNECT as a proxy to itself, which is how the hosted origins
reach it.
"""

import json
import re
import socket
import threading
from dataclasses import dataclass, field, replace
from email.message import Message
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Iterable
from urllib.parse import parse_qsl, unquote, urlsplit

from . import known_secrets, tls

NO_JSON = object()
TLS_HANDSHAKE = b"\x16"


@dataclass
class Request:
    method: str
    target: str  # the path and query as they were sent
    headers: Message
    body: bytes
    origin: str
    server: "Server"

    @property
    def path(self):
        return urlsplit(self.target).path

    @property
    def query(self):
        return dict(parse_qsl(urlsplit(self.target).query, keep_blank_values=True))

    @property
    def form(self):
        return dict(parse_qsl(self.body.decode(), keep_blank_values=True))

    @property
    def json(self):
        return json.loads(self.body)

    @property
    def bearer(self):
        scheme, _, credential = self.headers.get("Authorization", "").partition(" ")
        return credential if scheme == "Bearer" else None


@dataclass
class Response:
    """`chunks` are sent one by one as they are yielded; an exception among them breaks the stream.

    `conduct`, when given, answers in place of all the rest: it is called with the handler, and may
    write anything or nothing to the connection.
    """

    status: int = 200
    body: bytes | str = b""
    json: object = NO_JSON
    chunks: Iterable[bytes | str] | None = None
    headers: dict = field(default_factory=dict)
    conduct: Callable[["Handler"], None] | None = None


def drop_connection(_request, **_values):
    """A handler that hangs up without an answer."""
    raise ConnectionResetError


def stall(request, **_values):
    """A handler that never answers."""
    request.server.stopped.wait()
    raise ConnectionResetError


def as_bytes(data):
    return data.encode() if isinstance(data, str) else data


def merged(value, change):
    if not isinstance(change, dict):
        return change
    return value | {name: merged(value.get(name), member) for name, member in change.items()}


ANSWERED_KINDS = [
    ("/read-tokens/", known_secrets.READ_TOKEN),
    ("/write-tokens/", known_secrets.WRITE_TOKEN),
    ("/api-keys/", known_secrets.API_KEY),
]


def dispatch(routes, request):
    for method, expression, answer in routes:
        if method == request.method and (match := expression.fullmatch(request.path)):
            values = {name: unquote(value) for name, value in match.groupdict().items()}
            if response := answer(request, **values) if callable(answer) else answer:
                return response
    return Response(404, json={"detail": "Not Found"})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    scheme = "http"

    def handle(self):
        try:
            if self.connection.recv(1, socket.MSG_PEEK) == TLS_HANDSHAKE:
                self.start_tls()
            super().handle()
        except OSError:
            pass  # the client left, or the route hung up on purpose
        finally:
            if self.scheme == "https":
                self.request.close()

    def start_tls(self):
        self.request = tls.server_context().wrap_socket(self.connection, server_side=True)
        self.scheme = "https"
        self.setup()

    def do_CONNECT(self):
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.start_tls()
        self.close_connection = False

    def serve(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        origin = f"{self.scheme}://{self.headers['Host']}"
        target = self.requestline.split()[1]
        self.send(
            self.server.answer(
                Request(self.command, target, self.headers, body, origin, self.server)
            )
        )

    do_GET = do_HEAD = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = serve

    def send(self, response):
        if response.conduct is not None:
            response.conduct(self)
            return
        body, headers = as_bytes(response.body), {}
        if response.json is not NO_JSON:
            body, headers = json.dumps(response.json).encode(), {"Content-Type": "application/json"}
        if response.chunks is not None:
            headers["Transfer-Encoding"] = "chunked"
        elif response.status not in (204, 304):
            headers["Content-Length"] = len(body)

        self.send_response_only(response.status)
        for name, value in (headers | response.headers).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return
        if response.chunks is None:
            self.wfile.write(body)
            return
        for chunk in filter(None, map(as_bytes, response.chunks)):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")

    def log_message(self, *_arguments):
        pass


class Server(ThreadingHTTPServer):
    request_queue_size = 256

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server_port}"
        self.requests = []
        self.stopped = threading.Event()
        self._routes = []

    def __enter__(self):
        threading.Thread(target=self.serve_forever, args=(0.01,), daemon=True).start()
        return self

    def __exit__(self, *_exception):
        self.stopped.set()
        self.shutdown()
        self.server_close()

    def route(self, method, pattern, answer):
        """Answers with a Response, or with what `answer(request, **values)` returns.

        Each {name} in the pattern stands for one path segment. The latest route wins, so a test
        overrides one by adding its own; a handler that returns None passes to the earlier routes.
        """
        expression = re.sub(r"\\{(\w+)\\}", r"(?P<\1>[^/]+)", re.escape(pattern))
        self._routes.insert(0, (method, re.compile(expression), answer))

    def amend(self, method, pattern, **members):
        """Answers as the routes so far would, but with these members in the JSON object."""
        earlier = list(self._routes)

        def answer(request, **_values):
            response = dispatch(earlier, request)
            return replace(response, json=merged(response.json, members))

        self.route(method, pattern, answer)

    def requests_to(self, method, path):
        return [
            request for request in self.requests if (request.method, request.path) == (method, path)
        ]

    def hosted_environment(self):
        """The variables under which every https origin leads to this server."""
        return {"HTTPS_PROXY": self.origin, "SSL_CERT_FILE": str(tls.certificate())}

    def answer(self, request):
        self.requests.append(request)
        response = dispatch(self._routes, request)
        # A token that a test's own answer gives, known once it is issued, and new again at each
        # answer that issues it, but not where it only echoes one (known_secrets._add).
        if isinstance(response, Response) and isinstance(response.json, dict):
            kind = next(
                (kind for part, kind in ANSWERED_KINDS if part in request.path),
                known_secrets.ANSWERED_TOKEN,
            )
            head = f"{request.target}\n{request.headers}".encode(errors="replace")
            known_secrets.register_record(
                json.dumps(response.json), kind, answering=head + request.body
            )
        return response
