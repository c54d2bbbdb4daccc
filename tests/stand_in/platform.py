"""The platform's state, which the services in the modules beside this one share."""

from . import fleet, known_secrets, mcp, oauth, releases, rest
from .rest import Project
from .server import Server

SERVICES = [
    mcp,
    oauth,
    releases,
    rest,
    fleet,
]


class Credentials(set):
    """The bearers that the platform takes, each a secret (an API key, unless registered before)."""

    def add(self, credential):
        known_secrets.register(credential, known_secrets.API_KEY)
        super().add(credential)


class Platform(Server):
    """One organization with its projects. Each service's `install` adds its routes."""

    def __init__(self):
        super().__init__()
        self.organization = "acme"
        self.projects = [Project("checkout"), Project("search")]
        self.api_key = "stand-in-api-key"
        self.credentials = Credentials()  # every bearer that is valid just now
        self.credentials.add(self.api_key)
        for service in SERVICES:
            service.install(self)

    def is_authorized(self, request):
        return request.bearer in self.credentials
