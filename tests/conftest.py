"""What a whole run of the tests of the executable holds beyond each test: every command that the
help lists has its JSON result held to the envelope by some test that runs it with `--output json`
to success (`hold_to_envelopes` of cli/harness.py). Each process that runs tests hands what it saw
to the one that reports: pytest-xdist's controller, or itself."""

from pathlib import Path

import pytest


def pytest_configure(config):
    config.json_results = []


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    if "json_results" in node.workeroutput:
        node.config.json_results.append(node.workeroutput["json_results"])


def runs_every_test(config):
    options = config.option
    chosen = {Path(argument).resolve() for argument in config.args}
    every = {Path(config.rootpath, path).resolve() for path in config.getini("testpaths")}
    return (
        chosen <= every | {config.rootpath}
        and not (options.keyword or options.markexpr or options.deselect)
        and not (options.maxfail or options.collectonly)
    )


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    config = session.config
    seen = config.json_results
    if hasattr(config, "workeroutput") or not seen or not runs_every_test(config):
        return
    if exitstatus not in (pytest.ExitCode.OK, pytest.ExitCode.TESTS_FAILED):
        return
    commands = set().union(*(part["commands"] for part in seen))
    # The tree is read from the help, so a help of another layout would leave nothing to hold.
    unheld = sorted(commands.difference(*(part["succeeded"] for part in seen)))
    if len(commands) < 50 or not {"version", "api projects list"} <= commands:
        unheld = [
            "(the command tree: the help's layout changed, so tests/cli/harness.py reads "
            f"{len(commands)} commands from it; mend command_tree)"
        ]
    if unheld:
        config.unheld_commands = unheld
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def pytest_terminal_summary(terminalreporter, config):
    if unheld := getattr(config, "unheld_commands", None):
        terminalreporter.section("commands whose JSON result nothing holds", red=True)
        terminalreporter.write_line(
            "No test runs these with --output json to success, so nothing holds their result to "
            'the {"version":1,"data":...} envelope: ' + ", ".join(f"`{c}`" for c in unheld)
        )
        terminalreporter.write_line(
            "Add a test that runs each with `--output json` and succeeds, or, if its output is "
            "not an envelope, a row with the reason in NOT_ENVELOPES of tests/cli/harness.py."
        )
