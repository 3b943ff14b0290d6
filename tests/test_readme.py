"""The README's usage example runs as written, against the test database."""

import contextlib
import importlib.util
import io
import re

import sqlalchemy
from conftest import HOST

README = HOST.parent / "README.md"


def test_usage_example_runs(db, database_url):
    text = README.read_text()
    usage = re.search(r"## Usage\n.*?```python\n(.*?)```", text, re.S)
    assert usage, "the README has a Usage example"
    block = usage.group(1)
    # The README's URL with the test server's place and credentials: its driver must be
    # the one the environment has.
    found = re.search(r'Database\("([^"]*)"\)', block)
    assert found, "the example makes its Database from a URL"
    written = sqlalchemy.engine.make_url(found.group(1))
    url = sqlalchemy.engine.make_url(database_url)
    # The driver as written wherever it is installed, as on the stack make builds; the
    # matrix's newer stacks have psycopg 3 only, as the README says.
    if importlib.util.find_spec(written.drivername.partition("+")[2]) is not None:
        url = url.set(drivername=written.drivername)
    block = re.sub(r'Database\("[^"]*"\)', f"Database({url.render_as_string(hide_password=False)!r})", block)
    expected = re.findall(r"^# (.*)$", block, re.M)
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        exec(compile(block, "README.md", "exec"), {})
    assert output.getvalue().splitlines() == expected
