"""The offline commands, beside the cost of starting any process at all."""

from harness import EXECUTABLE, memory_row, ratio_row

COMMANDS = ["--version", "--help", "auth status", "skill list"]
PROFILE = 'version = 1\nresource = "https://us.corvane.example"\norganization = "acme"\n'


def measure(bench):
    (bench.directory / ".corvane").mkdir()
    (bench.directory / ".corvane/active-oauth.toml").write_text(PROFILE)
    commands = [[EXECUTABLE, *words.split()] for words in COMMANDS]
    floor, *times = bench.median_seconds(["/bin/true"], *commands, runs=1000)
    for words, seconds in zip(COMMANDS, times):
        yield ratio_row(f"`{words}`", seconds, "/bin/true", floor, at_most=2)
    yield memory_row("offline commands", max(map(bench.peak_megabytes, commands)), at_most=6)
