"""One HTTPS request and one large listing, beside curl."""

import json
import shutil
import subprocess

from harness import EXECUTABLE, memory_row, ratio_row
from stand_in import Platform, Response, tls
from stand_in.tether import tethered

LIST = [EXECUTABLE, "--beta", "--output", "json", "api", "projects", "list"]


def trust_the_stand_in(bench):
    """The system's roots and ours, as a hashed directory for corvane and as a bundle for curl: each
    reads the form that it reads on a real machine."""
    roots = bench.directory / "roots"
    shutil.copytree("/etc/ssl/certs", roots, ignore_dangling_symlinks=True)
    name = subprocess.check_output(
        ["openssl", "x509", "-noout", "-hash", "-in", tls.certificate()],
        text=True,
        preexec_fn=tethered(),
    )
    shutil.copy(tls.certificate(), roots / f"{name.strip()}.0")
    with open(bundle := roots / "ca-certificates.crt", "a") as file:
        file.write(tls.certificate().read_text())
    bench.env |= {"SSL_CERT_DIR": str(roots), "CURL_CA_BUNDLE": str(bundle)}


def measure(bench):
    trust_the_stand_in(bench)
    with Platform() as platform:
        origin = platform.origin.replace("http", "https")
        bench.env |= {"CORVANE_BASE_URL": origin, "CORVANE_API_KEY": platform.api_key}
        curl = ["curl", "-sf", "--oauth2-bearer", platform.api_key, f"{origin}/api/v1/projects/"]
        seconds, peer_seconds = bench.median_seconds(LIST, curl, runs=100)
        yield ratio_row("one HTTPS `api` request", seconds, "curl", peer_seconds, at_most=0.6)

        project = platform.rest.describe(platform.projects[0])
        listing = json.dumps([project] * (2**22 // (len(json.dumps(project)) + 2)))
        platform.route(
            "GET",
            "/api/v1/projects/",
            Response(body=listing, headers={"Content-Type": "application/json"}),
        )
        seconds, peer_seconds = bench.median_seconds(
            LIST, ["sh", "-c", " ".join(curl) + " | jq -cS ."], runs=20
        )
        yield ratio_row("4 MiB listing", seconds, "curl, jq", peer_seconds, at_most=0.5)
        yield memory_row("4 MiB listing", bench.peak_megabytes(LIST), at_most=48)
