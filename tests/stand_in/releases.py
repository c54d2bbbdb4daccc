"""The public release feed."""

from .server import Response

LATEST = "/repos/marlwick/corvane-cli/releases/latest"


def install(platform):
    platform.route("GET", LATEST, Response(json={"tag_name": "v0.1.14", "prerelease": False}))
