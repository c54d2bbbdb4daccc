"""The platform's state, which the services in the modules beside this one share."""

from . import fleet, mcp, oauth, releases, rest
from .rest import Project
from .server import Server

SERVICES = [
    mcp,
    oauth,
    releases,
    rest,
    fleet,
]


class Platform(Server):
    """One organization with its projects. Each service's `install` adds its routes."""

    def __init__(self):
        super().__init__()
        self.organization = "acme"
        self.projects = [Project("checkout"), Project("search")]
        self.api_key = "stand-in-api-key"
        self.credentials = {self.api_key}  # every bearer that is valid just now
        for service in SERVICES:
            service.install(self)

    def is_authorized(self, request):
        return request.bearer in self.credentials
