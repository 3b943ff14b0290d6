"""A second host, written from docs/host.md alone (SQLAlchemy 2, psycopg 3), gives every
method the same answers as ours on the same data."""

import importlib.util
import os
import pickle
import subprocess
import sys

import methods
import pandas
import pytest
import sqlalchemy
from conftest import HOST

sys.path.insert(0, str(HOST.parent / "examples"))
import host_answers
import sample_data

TESTS = HOST.parent / "tests"

NEEDS = "the second host needs SQLAlchemy 2 and psycopg 3 (make matrix: py313 to py315)"


def answers(host, url, db):
    """Every call's answer on freshly loaded sample data, with ``host``'s models."""
    with db.engine.begin() as connection:
        connection.exec_driver_sql(f"truncate {', '.join(sample_data.COLUMNS)}")
    sample_data.load(db.engine)
    path = os.pathsep.join([str(host), os.environ.get("PYTHONPATH", "")])
    child = subprocess.run(
        [sys.executable, str(TESTS / "host_answers.py"), url],
        env=dict(os.environ, PYTHONPATH=path),
        capture_output=True,
        timeout=300,
    )
    assert child.returncode == 0, child.stderr.decode()
    return pickle.loads(child.stdout)


def same(call, ours, theirs):
    if not isinstance(ours, pandas.DataFrame):
        assert ours == theirs, call
        return
    try:
        pandas.testing.assert_frame_equal(ours, theirs)
    except AssertionError as difference:
        raise AssertionError(f"{call}: {difference}") from None


@pytest.mark.skipif(
    not sqlalchemy.__version__.startswith("2") or importlib.util.find_spec("psycopg") is None, reason=NEEDS
)
def test_every_method_answers_alike_on_a_second_host(db, database_url):
    url = sqlalchemy.engine.make_url(database_url)
    ours = answers(HOST, url.render_as_string(hide_password=False), db)
    second = url.set(drivername="postgresql+psycopg").render_as_string(hide_password=False)
    theirs = answers(TESTS / "second_host", second, db)
    assert [call for call, _ in ours] == [call for call, _ in theirs]
    for (call, mine), (_, other) in zip(ours, theirs):
        same(call, mine, other)
    called = {(cls, name) for cls, name, _ in host_answers.every_call()}
    assert [m.label for m in methods.METHODS if m.sends and (m.cls, m.name) not in called] == []
