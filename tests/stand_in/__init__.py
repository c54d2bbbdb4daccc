"""A local stand-in for the Corvane platform, for the tests, the demo and the benchmarks."""

from .platform import Platform
from .server import Request, Response, Server, drop_connection, stall

__all__ = ["Platform", "Request", "Response", "Server", "drop_connection", "stall"]
