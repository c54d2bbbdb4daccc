"""Answers that misbehave below HTTP: they stall, reset the connection, break off, or never end."""

import socket
import struct

from .server import Response, stall

JSON = "application/json"
EVENT_STREAM = "text/event-stream"
PIECE = 64 * 1024


def _send_head(handler, headers):
    handler.send_response_only(200)
    for name, value in headers.items():
        handler.send_header(name, value)
    handler.end_headers()


def _send_chunk(handler, data):
    handler.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))


def _reset(handler):
    """Closes with a TCP reset in place of an answer."""
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.connection.close()
    raise ConnectionResetError


def stall_head():
    """Takes the request and never answers."""
    return stall


def stall_body(content_type=JSON, start=b'{"'):
    """Sends the head and the first bytes of a body, then nothing more."""

    def conduct(handler):
        _send_head(handler, {"Content-Type": content_type, "Transfer-Encoding": "chunked"})
        _send_chunk(handler, start)
        handler.server.stopped.wait()
        raise ConnectionResetError

    return Response(conduct=conduct)


def reset():
    return Response(conduct=_reset)


def truncate(framing, content_type=JSON, body=b'{"items": [1, 2, 3], "next": null}', notify=False):
    """Sends half of `body` and hangs up. `framing` is "length" (the whole length is declared),
    "chunked" (the last chunk never comes) or "close" (the end of the connection ends the body).
    Over TLS, the hang-up comes without close_notify unless `notify`."""
    half = body[: len(body) // 2]

    def conduct(handler):
        if framing == "length":
            _send_head(handler, {"Content-Type": content_type, "Content-Length": len(body)})
            handler.wfile.write(half)
        elif framing == "chunked":
            _send_head(handler, {"Content-Type": content_type, "Transfer-Encoding": "chunked"})
            _send_chunk(handler, half)
        else:
            _send_head(handler, {"Content-Type": content_type, "Connection": "close"})
            handler.wfile.write(half)
        if notify and handler.scheme == "https":
            handler.request = handler.request.unwrap()
        raise ConnectionResetError

    return Response(conduct=conduct)


def endless(content_type=JSON, start=b'{"text": "', piece=b"x" * PIECE):
    """Sends `start`, then `piece` again and again until the client leaves."""

    def conduct(handler):
        _send_head(handler, {"Content-Type": content_type, "Transfer-Encoding": "chunked"})
        _send_chunk(handler, start)
        while not handler.server.stopped.is_set():
            _send_chunk(handler, piece)
        raise ConnectionResetError

    return Response(conduct=conduct)


def endless_events():
    """An event stream of one event whose data line never ends."""
    return endless(EVENT_STREAM, b'data: {"jsonrpc": "2.0", "id": 1, "result": "')


BEHAVIOURS = {
    "stall_head": stall_head,
    "stall_body": stall_body,
    "reset": reset,
    "truncate_length": lambda: truncate("length"),
    "truncate_chunked": lambda: truncate("chunked"),
    "truncate_close": lambda: truncate("close"),
    "truncate_close_notify": lambda: truncate("close", notify=True),
    "endless": endless,
}
