"""A throw-away certificate for the hosted names and for loopback."""

import atexit
import functools
import shutil
import ssl
import subprocess
import tempfile
from pathlib import Path

from .tether import tethered

NAMES = (
    "DNS:corvane.example,DNS:*.corvane.example,DNS:*.marlwick.example,DNS:localhost,IP:127.0.0.1"
)


@functools.cache
def certificate():
    """The path of the self-signed certificate. Its key lies beside it."""
    directory = Path(tempfile.mkdtemp(prefix="corvane-tls-"))
    atexit.register(shutil.rmtree, directory)
    command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
    command += (
        f" -subj /CN=stand-in -addext subjectAltName={NAMES} -keyout key.pem -out certificate.pem"
    )
    options = {"cwd": directory, "check": True, "capture_output": True, "preexec_fn": tethered()}
    subprocess.run(command.split(), **options)
    return directory / "certificate.pem"


@functools.cache
def server_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate(), certificate().with_name("key.pem"))
    return context
