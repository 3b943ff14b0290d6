"""The host check: every point holds on our host, and each host broken on purpose is
told which point it breaks, in words its author acts on."""

import subprocess
import sys
import textwrap

import pytest
import sqlalchemy
from conftest import HOST
from gateways_hostcheck.__main__ import main

# Each host broken in one point: what is patched into our models, and the point named.
BROKEN = {
    "get(): where": "db._Table.get = wrap(db._Table.get, lambda f, s, c=False, where='', orderBy=None: "
    "f(s, c, (' where ' + where) if where else '', orderBy))",
    "get(): columns": "db._Table.get = wrap(db._Table.get, lambda f, s, c=False, where='', orderBy=None: "
    "f(s, False, where, orderBy))",
    "get(): orderBy, explode()": "db._Table.explode = lambda self, df, columns: None",
    "engine.execute(): rows": "engine_execute(lambda run, sql: None if sql.lower().startswith('select') else run(sql))",
    "engine.execute(): scalar()": "engine_execute(lambda run, sql: list(run(sql)) if sql.lower().startswith('select') "
    "else run(sql))",
    "engine.execute(): committed": "engine_execute(lambda run, sql: None if sql.startswith('update') else run(sql))",
    "engine.in_transaction()": "in_transaction(lambda: True)",
    "ClientStructure.__init__": "db.ClientStructure.__init__ = wrap(db.ClientStructure.__init__, "
    "lambda f, s, d, t, a: (f(s, d, t, a), setattr(s, 'schema', 'ui_54407332_clients_x'))[0])",
    "models.config.timeOffset": "config.timeOffset = '3'",
    "imports": "del db.Db",
    "no transaction left open": "kept_connection()",
    "a % in a value": "db.Database.__init__ = wrap(db.Database.__init__, lambda f, s, url: f(s, url, "
    "execution_options={}))",
}

CHILD = """
import sys, io, functools
sys.path.insert(0, {host!r})
import sqlalchemy
from models import config
import models.db as db
from gateways_hostcheck.__main__ import bounded_engine, load, remove, run

def wrap(original, replacement):
    return lambda *a, **k: replacement(original, *a, **k)

made = {{}}
def engine_execute(replacement):
    made["execute"] = replacement
def in_transaction(replacement):
    made["in_transaction"] = replacement
def kept_connection():
    made["kept"] = True

# a connection the host keeps for good, in the driver's default (not autocommit)
class Kept(sqlalchemy.engine.Connection):
    def execute(self, statement, *args, **kwargs):
        if not isinstance(statement, str):
            return super().execute(statement, *args, **kwargs)
        result = self.exec_driver_sql(statement)
        return result.freeze()() if result.returns_rows else result

class Broken(db.Database):
    def __init__(self, url):
        super().__init__(url)
        engine = self.engine
        if "execute" in made:
            run_sql = engine.execute
            engine.execute = lambda sql: made["execute"](run_sql, sql)
        if "in_transaction" in made:
            engine.in_transaction = made["in_transaction"]
        if "kept" in made:
            self.engine = made["connection"] = engine.connect()
            self.engine.__class__ = Kept

database = bounded_engine({url!r})
roles = load(database)
try:
    {patch}
    out = io.StringIO()
    run(Broken, {url!r}, database, out)
    print(out.getvalue())
    if "connection" in made:  # the host still holds a table when the check cleans up
        made["connection"].connection.rollback()  # a failed transaction holds none
        made["connection"].exec_driver_sql("select count(*) from processing.cap")
finally:
    remove(database, roles)
"""


@pytest.fixture
def scratch(database):
    with database.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
        connection.exec_driver_sql("drop database if exists hostcheck_scratch")
        connection.exec_driver_sql("create database hostcheck_scratch")
    url = sqlalchemy.engine.make_url(database.url).set(database="hostcheck_scratch")
    yield url.render_as_string(hide_password=False)
    with database.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
        connection.exec_driver_sql("drop database hostcheck_scratch with (force)")


def test_every_point_holds_on_our_host(scratch, capsys):
    assert main(["--models", str(HOST), "--database-url", scratch]) == 0
    out = capsys.readouterr().out
    assert "FAIL" not in out and out.rstrip().endswith("every point holds")
    # it leaves nothing behind, and refuses a database that already holds the tables
    engine = sqlalchemy.create_engine(scratch)
    with engine.begin() as connection:
        assert connection.exec_driver_sql("select to_regnamespace('processing')").scalar() is None
        connection.exec_driver_sql("create schema processing; create table processing.cap (x int)")
    engine.dispose()
    assert main(["--models", str(HOST), "--database-url", scratch]) == 2
    assert "pass --replace" in capsys.readouterr().err


@pytest.mark.parametrize("point", list(BROKEN))
def test_a_broken_host_is_told_which_point_it_breaks(scratch, point):
    script = CHILD.format(host=str(HOST), url=scratch, patch=BROKEN[point])
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    assert f"FAIL  {point}: " in child.stdout, child.stdout
    # and it still removed what it made, whatever the host left open
    assert ("ended session" in child.stderr) == (point == "no transaction left open"), child.stderr
    engine = sqlalchemy.create_engine(scratch)
    with engine.connect() as connection:
        assert connection.exec_driver_sql("select to_regnamespace('processing')").scalar() is None
    engine.dispose()


def test_a_db_maker_not_found_says_where_it_looked(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(sys, "path", list(sys.path))
    (tmp_path / "app_without_maker").mkdir()
    (tmp_path / "app_without_maker" / "__init__.py").write_text("")
    unused = "postgresql://localhost/unused"  # nothing is connected to before the maker is found
    assert main(["--models", str(tmp_path), "--database-url", unused, "--db-factory", "app_without_maker:Db"]) == 2
    assert "has no Db" in (err := capsys.readouterr().err) and "--db-factory module:name" in err
    assert main(["--models", str(tmp_path), "--database-url", unused, "--db-factory", "absent_app.db:Db"]) == 2
    assert f"absent_app is not found in {tmp_path}" in capsys.readouterr().err
