"""The completion scripts, in the real shells."""

import shlex
import subprocess

import pytest
from stand_in.tether import tethered

BASH = """
source {script}
COMP_WORDS=({words}) && COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
"$(complete -p corvane | cut -d' ' -f3)"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""

# The completion system runs only under the line editor, so a child shell gets a terminal and a tab.
# A backslash at the end of a line joins it to the next before zsh reads the script.
ZSH = """
zmodload zsh/zpty
zpty child zsh -f -i
zpty -w child 'fpath=({directory} $fpath); autoload -U compinit; compinit -D -u'
zpty -w child 'compadd() {{ local -a m; builtin compadd -O m "$@"; \
print -rl -- $m >> found; builtin compadd "$@" }}'
zpty -w child 'finish() {{ exit }}; comppostfuncs=(finish)'
zpty -w -n child {line}$'\\t'
while zpty -r child >/dev/null; do :; done
cat found
"""

FISH = "complete --do-complete {line} | string split --fields 1 \\t"

# The edit: module exists only in an interactive elvish.
ELVISH = """
var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) &complete-filename~={{|_| }}
                 &complex-candidate~={{|word &display=''| echo $word }}])
eval (slurp < {script})
$edit:completion:arg-completer[corvane] {words}
"""


def complete(corvane, shell, line):
    """The candidates that the shell offers for the last word of `line`."""
    if shell == "elvish":
        script = corvane.home / "corvane.elv"
        script.write_text(corvane("completions", shell).text)
    else:
        script = corvane.json("completions", shell, "--install").data["path"]
    words = line.split(" ")
    program = {"bash": BASH, "zsh": ZSH, "fish": FISH, "elvish": ELVISH}[shell].format(
        script=script,
        directory=str(script).rpartition("/")[0],
        words=shlex.join(words),
        line=shlex.quote(line),
    )
    corvane.add_program(
        "corvane", "exit 1"
    )  # fish loads completions only for a command that exists
    environment = {"HOME": corvane.home, "PATH": f"{corvane.bin}:/usr/bin:/bin", "TERM": "dumb"}
    options = {"env": environment, "cwd": corvane.home, "preexec_fn": tethered()}
    result = subprocess.run([shell, "-c", program], capture_output=True, text=True, **options)
    assert result.stderr == ""
    # Some shells repeat "--name=", and some leave the matching to their line editor.
    typed, *offered = (word.rpartition("=")[2] for word in [words[-1], *result.stdout.split()])
    return {word for word in offered if word.startswith(typed)}


@pytest.mark.parametrize("shell", ["bash", "zsh", "fish", "elvish"])
@pytest.mark.parametrize(
    "line, expected",
    [
        ("corvane --org auth --no-input vers", {"version"}),
        ("corvane auth --region eu s", {"status", "switch"}),
        ("corvane help auth sw", {"switch"}),
        ("corvane auth switch --output j", {"json", "jsonl"}),
        ("corvane auth switch --color=", {"auto", "always", "never"}),
        ("corvane completions --i", {"--install"}),
        ("corvane completions z", {"zsh"}),
    ],
)
def test_candidates(corvane, shell, line, expected):
    assert complete(corvane, shell, line) == expected


def test_install_writes_only_the_script(corvane):
    for shell in ("bash", "zsh", "fish"):
        assert str(corvane.home) in corvane("completions", shell, "--install").text
    assert {
        str(path.relative_to(corvane.home)) for path in corvane.home.rglob("*") if path.is_file()
    } == {
        ".local/share/bash-completion/completions/corvane",
        ".local/share/zsh/site-functions/_corvane",
        ".config/fish/completions/corvane.fish",
    }
    assert corvane.json("completions", "powershell", "--install").failure == (
        2,
        "completion_install_failed",
    )
    blocked = corvane.json("completions", "bash", "--install", env={"XDG_DATA_HOME": "/dev/null"})
    assert blocked.failure == (1, "completion_install_failed")
