import hashlib
import json
import re
from pathlib import Path

import pytest

SKILLS = Path(__file__).resolve().parents[2] / "skills"
DOCUMENTS = {str(path.relative_to(SKILLS)): path.read_text() for path in SKILLS.rglob("*.md")}
NAMES = sorted(path.name for path in SKILLS.iterdir())


def digest(text):
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


def test_entries_describe_the_prompts(corvane):
    entries = corvane.json("skill", "list").data
    assert [entry["name"] for entry in entries] == NAMES
    lines = corvane("--output", "jsonl", "skill", "list").stdout.splitlines()
    assert [json.loads(line)["data"] for line in lines] == entries
    for entry in entries:
        prompt = corvane.json("skill", "prompt", entry["name"]).data["prompt"]
        assert prompt.endswith("\n\n" + DOCUMENTS[f"{entry['name']}/SKILL.md"])
        assert entry["digest"] == digest(prompt)
        assert corvane.json("skill", "show", entry["name"]).data == entry


@pytest.mark.parametrize("name", NAMES)
def test_every_link_can_be_followed_and_every_reference_is_linked(corvane, name):
    reached, waiting = set(), [f"{name}/SKILL.md"]
    while waiting:
        source = waiting.pop()
        for path, anchor in re.findall(r"\]\(([^)#]*)#?([^)]*)\)", DOCUMENTS[source]):
            assert f'<a id="{anchor}">' in DOCUMENTS[path or source], (source, path)
            if path and path not in reached:
                reached.add(path)
                waiting.append(path)
                data = corvane.json("skill", "read", name, f"{path}#{anchor}").data
                assert (data["contents"], data["digest"]) == (
                    DOCUMENTS[path],
                    digest(DOCUMENTS[path]),
                )

    # Whatever the skill can read, its own references and those of others that it names, is linked.
    for path in DOCUMENTS.keys() - reached:
        if "/references/" in path:
            assert (
                corvane.json("skill", "read", name, path).error["code"] == "skill_reference_unknown"
            ), path


@pytest.mark.parametrize(
    "words, code",
    [
        ("show Corvane-query", "skill_unknown"),
        ("read corvane-query corvane-frontend/references/setup.md", "skill_reference_unknown"),
        ("read corvane-query ./corvane-query/references/schema.md", "skill_reference_unknown"),
        (
            "read corvane-gateway corvane-instrumentation/references/auth.md",
            "skill_reference_unknown",
        ),
    ],
)
def test_unknown_documents(corvane, words, code):
    assert corvane.json("skill", *words.split()).error["code"] == code


def test_run_asks_which_agent_and_points_it_at_the_prompt(corvane):
    terminal = corvane.on_terminal("skill", "run", "corvane-query")
    terminal.expect("no supported coding agent was found")

    corvane.add_program("codex", "echo wrong agent")
    corvane.add_program("copilot", 'echo "got $1 $2"')
    terminal = corvane.on_terminal("skill", "run", "corvane-query")
    terminal.expect("Which coding agent").send("\x1b[B\r").expect("got -i Use the Corvane skill")
    terminal.expect("skill prompt corvane-query").expect("GitHub Copilot handed control back")
