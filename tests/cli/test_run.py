"""`run`, with stand-in interpreters that print how they were started."""

import shlex
import signal

import pytest

PRINT_WORDS = 'printf "%s\\n" "$0" "$@"'
LAUNCHER = ["-m", "corvane", "run"]


@pytest.fixture(autouse=True)
def python(corvane):
    (corvane.directory / "app.py").touch()
    return corvane.add_program("python3", PRINT_WORDS)


def link_interpreter(environment, target):
    path = environment / "bin/python"
    path.parent.mkdir(parents=True)
    path.symlink_to(target)
    return str(path)


@pytest.mark.parametrize(
    "words, passed",
    [
        ("app.py --help --output json -- [x,y]", "app.py --help --output json -- [x,y]"),
        (
            "--exclude a,b --no-summary --exclude c app.py",
            "--no-summary --exclude a --exclude b --exclude c app.py",
        ),
        ("-m python --python x", "-m python --python x"),
        ("python3 -m worker", "-m worker"),
        ("python3 app.py", "app.py"),
    ],
)
def test_options_end_at_the_target(corvane, python, words, passed):
    assert corvane("run", *words.split()).text.split() == [str(python), *LAUNCHER, *passed.split()]


def test_the_interpreter_is_discovered_in_order_and_its_link_is_kept(corvane, python, tmp_path):
    virtual, conda = tmp_path / "virtual", tmp_path / "conda"
    corvane.env |= {"VIRTUAL_ENV": str(virtual), "CONDA_PREFIX": str(conda)}
    link_interpreter(corvane.directory / ".venv", "dangling")
    for environment in (tmp_path / ".venv", conda, virtual):
        interpreter = link_interpreter(environment, python)
        assert corvane("run", "app.py").text.splitlines()[0] == interpreter
    assert corvane("run", "--python", "python3", "app.py").text.splitlines()[0] == str(python)


def test_a_console_command_is_found_on_path_unless_a_local_file_has_its_name(corvane):
    command = corvane.add_program("serve", "", interpreter="/usr/bin/env -S python3 -u")
    assert corvane("run", "serve", "-x").text.splitlines()[4:] == [str(command), "-x"]
    (corvane.directory / "serve").touch()
    assert corvane("run", "serve").text.splitlines()[4:] == ["serve"]


def test_status_and_signals_are_the_programs_own(corvane):
    corvane.add_program("python3", "exit 42")
    assert corvane("run", "app.py").status == 42
    corvane.add_program("python3", "kill -PIPE $$")
    assert corvane("run", "app.py").status == -signal.SIGPIPE


@pytest.mark.parametrize(
    "words, status, message",
    [
        ("", 2, "provide a Python script or console command"),
        ("python3", 2, "provide a Python script or console command"),
        ("--python python3 python3 app.py", 2, "not both"),
        ("--output json app.py", 2, "run_output_unsupported"),
        ("--output jsonl app.py", 2, "run_output_unsupported"),
        ("shell-script", 2, "does not run Python"),
        ("missing.py", 2, "neither a file nor a command"),
        ("--python ./missing app.py", 1, "failed to start the Python interpreter ./missing"),
    ],
)
def test_what_cannot_be_run_is_refused(corvane, words, status, message):
    corvane.add_program("shell-script", "echo ran")
    result = corvane("run", *words.split())
    assert (result.status, result.stdout) == (status, "")
    assert message in result.stderr


def test_the_interpreter_keeps_the_credentials_that_the_run_was_given(corvane):
    """The instrumented program sends its telemetry with them."""
    given = {"CORVANE_TOKEN": "token-for-the-sdk", "CORVANE_API_KEY": "key-for-the-sdk"}
    assert corvane("run", "app.py", env=given).status == 0
    [interpreter] = corvane.children()
    assert {name: interpreter.environment[name.encode()].decode() for name in given} == given


def test_a_child_of_a_run_through_a_shell_is_held_to_the_secrets(corvane):
    """As a coding agent runs a helper: the shell's command line is the run's."""
    app, key = corvane.directory / "app.py", "key-on-the-command-line"
    command = shlex.join([str(corvane.executable), "run", str(app), key])
    with pytest.raises(AssertionError, match="gave its child python3 the API key in its command"):
        corvane.shell(command, env={"CORVANE_API_KEY": key})
