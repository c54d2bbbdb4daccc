"""Sample spans in SQLite, so that queries really run."""

import random
import sqlite3
from datetime import datetime, timedelta, timezone

SCHEMA = """CREATE TABLE records (
  start_timestamp TEXT,  -- RFC 3339, UTC
  trace_id TEXT,
  service_name TEXT,
  span_name TEXT,
  duration REAL,  -- seconds
  exception_type TEXT,
  exception_stacktrace TEXT
)"""

OPERATIONS = [
    ("storefront", "GET /cart", 0.04),
    ("storefront", "POST /checkout", 0.3),
    ("payments", "charge", 0.6),
]


def sample_spans():
    chance, now = random.Random(7), datetime.now(timezone.utc)
    for number in range(240):
        service, name, typical = chance.choice(OPERATIONS)
        failed = service == "payments" and chance.random() < 0.1
        exception = (
            ("CardDeclined", 'File "payments/charge.py", line 42') if failed else (None, None)
        )
        start = (now - timedelta(seconds=5 * number)).isoformat()
        yield start, f"{chance.getrandbits(128):032x}", service, name, typical * chance.uniform(
            0.5, 2
        ), *exception


def query(sql, *parameters):
    """Raises sqlite3.Error."""
    database = sqlite3.connect(":memory:")
    database.execute(SCHEMA)
    database.executemany("INSERT INTO records VALUES (?, ?, ?, ?, ?, ?, ?)", sample_spans())
    database.execute("PRAGMA query_only = ON")
    cursor = database.execute(sql, parameters)
    names = [column[0] for column in cursor.description or []]
    return {
        "columns": [{"name": name} for name in names],
        "rows": [dict(zip(names, row)) for row in cursor],
    }
