"""A clean release build, as a packager makes it: no compiler cache, and eight jobs on eight
cores."""

import os
import subprocess
import time
from pathlib import Path

from harness import Row
from stand_in.tether import tethered

SOURCE = Path(__file__).resolve().parents[1]
JOBS = 8
AT_MOST_MINUTES = 3


def measure(bench):
    build = bench.directory / "build"
    env = os.environ | {"CCACHE_DISABLE": "1"}
    configure = [
        "cmake",
        "-S",
        SOURCE,
        "-B",
        build,
        "-G",
        "Ninja",
        "--log-level=WARNING",
        "-DBUILD_TESTING=OFF",
    ]
    started = time.monotonic()
    subprocess.run(configure, env=env, check=True, capture_output=True, preexec_fn=tethered())
    # On as many cores as jobs, wherever the machine has more.
    cores = ["taskset", "--cpu-list", f"0-{JOBS - 1}"] if (os.cpu_count() or 0) > JOBS else []
    subprocess.run(
        [*cores, "cmake", "--build", build, "-j", str(JOBS), "--target", "corvane"],
        env=env,
        check=True,
        capture_output=True,
        preexec_fn=tethered(),
    )
    minutes = (time.monotonic() - started) / 60
    yield Row(
        f"clean release build on {JOBS} cores",
        f"{minutes * 60:.0f} s",
        "",
        f"{AT_MOST_MINUTES} min",
        minutes <= AT_MOST_MINUTES,
    )
