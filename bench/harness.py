"""What the benchmarks share: a throw-away machine, the measuring tools, and the rows of the
table."""

import json
import os
import shlex
import statistics
import subprocess
from dataclasses import dataclass
from pathlib import Path

from stand_in.tether import tethered

EXECUTABLE = os.environ.get("CORVANE_EXECUTABLE", str(Path(__file__).parents[1] / "build/corvane"))
ROUNDS = 5


@dataclass
class Row:
    work: str
    measured: str
    peer: str
    limit: str
    met: bool


def ratio_row(work, seconds, peer, peer_seconds, at_most):
    ratio = seconds / peer_seconds
    measured = f"{seconds * 1000:.3g} ms, {ratio:.2f}x"
    return Row(
        work, measured, f"{peer}: {peer_seconds * 1000:.3g} ms", f"{at_most}x", ratio <= at_most
    )


def memory_row(work, megabytes, at_most):
    return Row(
        f"{work}: peak memory", f"{megabytes:.1f} MB", "", f"{at_most} MB", megabytes <= at_most
    )


class Bench:
    """Commands are lists of words.
    They run in `directory` with `env` as their whole environment."""

    def __init__(self, directory):
        self.directory = directory
        self.env = {"HOME": str(directory), "PATH": "/usr/sbin:/usr/bin:/bin"}

    def run(self, command):
        options = {"env": self.env, "cwd": self.directory, "preexec_fn": tethered()}
        return subprocess.run(command, check=True, capture_output=True, **options)

    def median_seconds(self, *commands, runs):
        """One figure for each command.
        They take turns, so that a busy moment falls on all of them."""
        report = self.directory / "hyperfine.json"
        hyperfine = [
            "hyperfine",
            "--shell=none",
            "--output=pipe",
            "--warmup=1",
            f"--export-json={report}",
        ]
        times = [[] for _ in commands]
        for _ in range(ROUNDS):
            self.run([*hyperfine, f"--runs={max(2, runs // ROUNDS)}", *map(shlex.join, commands)])
            for samples, result in zip(times, json.loads(report.read_text())["results"]):
                samples += result["times"]
        return [statistics.median(samples) for samples in times]

    def peak_megabytes(self, command):
        kibibytes = self.run(["/usr/bin/time", "--format=%M", *command]).stderr.split()[-1]
        return int(kibibytes) * 1024 / 1e6
