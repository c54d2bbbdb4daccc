"""A large query result, beside `curl | jq` on the same bytes."""

import json

from harness import EXECUTABLE, memory_row, ratio_row
from stand_in import Platform, Response
from stand_in.mcp import EVENT_STREAM, reply, structured

QUERY = [EXECUTABLE, "--output", "json", "mcp", "query", "run", "SELECT * FROM records"]
CALL = {"id": 2}  # after initialize and tools/list


def answer_of(megabytes):
    def row(number):
        span = {
            "trace_id": f"{number * 2654435761:032x}",
            "span_name": "POST /checkout",
            "duration": number / 977,
        }
        return span | {
            "start_timestamp": "2026-10-01T12:00:00.123456Z",
            "attributes": {"http.status_code": 200},
        }

    rows = [row(number) for number in range(int(megabytes * 1e6) // len(json.dumps(row(99999))))]
    return json.dumps(reply(CALL, structured({"columns": list(rows[0]), "rows": rows}))).encode()


def measure(bench):
    large, small = answer_of(15), answer_of(1.5)
    forms = {
        "JSON": lambda body: Response(body=body, headers={"Content-Type": "application/json"}),
        "event stream": lambda body: Response(body=b"data: %s\n\n" % body, headers=EVENT_STREAM),
    }
    with Platform() as platform:
        bench.env |= {"CORVANE_BASE_URL": platform.origin, "CORVANE_API_KEY": platform.api_key}
        platform.route("GET", "/answer", Response(body=large))
        peer = ["sh", "-c", f"curl -s {platform.origin}/answer | jq -cS ."]
        for form, respond in forms.items():
            work = f"15 MB query result, {form}"
            platform.mcp.on("tools/call", respond(small))
            [tenth] = bench.median_seconds(QUERY, runs=10)
            platform.mcp.on("tools/call", respond(large))
            seconds, peer_seconds = bench.median_seconds(QUERY, peer, runs=10)
            yield ratio_row(work, seconds, "curl, jq", peer_seconds, at_most=0.5)
            yield ratio_row(f"{work}: growth", seconds, "1.5 MB", tenth, at_most=10)
            yield memory_row(work, bench.peak_megabytes(QUERY), at_most=120)
