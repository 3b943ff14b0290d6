"""The stand-in host package: row fetch, explode, autocommitted execute, configuration."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pandas as pd
import pytest
from conftest import HOST, insert, query

import pgserver
from models import db as models_db


@pytest.fixture
def settings(db):
    insert(
        db,
        "ui_54407332_clients.gateway_settings",
        [
            dict(gateway_id=2, crm_id=1, monthly_cap=500, days=[1, 2], days_index=[0, 1], min_hour=0, max_hour=23),
            dict(gateway_id=1, crm_id=1, monthly_cap=None, days=[3], days_index=[5], min_hour=1, max_hour=22),
            dict(gateway_id=3, crm_id=2, monthly_cap=900, days=[], days_index=[], min_hour=2, max_hour=21),
        ],
    )
    return models_db.ClientStructure(db, "gateway_settings", "54407332")


class TestConstruction:
    def test_client_structure_names_the_account_schema(self, db):
        table = models_db.ClientStructure(db, "steps", 1234)
        assert (table.engine, table.schema, table.table) == (db.engine, "ui_1234_clients", "steps")

    def test_db_takes_schema_and_table(self, db):
        table = models_db.Db(db, "processing", "cap")
        assert (table.engine, table.schema, table.table) == (db.engine, "processing", "cap")

    def test_set_constraint_is_kept(self, db):
        table = models_db.Db(db, "processing", "cap")
        columns = ["mid_id", "step", "processor"]
        assert table.set_constraint("cap_pk", columns) is None
        assert (table.constraint_name, table.constraint_columns) == ("cap_pk", columns)


class TestGet:
    def test_every_column_by_default(self, settings):
        frame = settings.get()
        assert list(frame.columns)[:4] == ["gateway_id", "crm_id", "enabled", "daily_cap"]
        assert len(frame) == 3

    @pytest.mark.parametrize("columns", [["gateway_id", "crm_id"], "gateway_id, crm_id", "gateway_id,crm_id"])
    def test_columns_as_list_or_text(self, settings, columns):
        assert list(settings.get(columns).columns) == ["gateway_id", "crm_id"]

    def test_where_and_order_by(self, settings):
        frame = settings.get(["gateway_id"], where=" where crm_id = 1", orderBy="gateway_id")
        assert frame.gateway_id.tolist() == [1, 2]
        frame = settings.get(columns=["gateway_id"], where=" WHERE crm_id='2'")
        assert frame.gateway_id.tolist() == [3]

    def test_empty_result_keeps_columns(self, settings):
        frame = settings.get(["gateway_id", "monthly_cap"], where=" where crm_id = 99")
        assert frame.empty and list(frame.columns) == ["gateway_id", "monthly_cap"]

    @pytest.mark.parametrize("columns", [["gateway_id; drop table x"], "id, (select 1)", ["1"], [""], [], [None]])
    def test_bad_columns_refused(self, settings, columns):
        with pytest.raises(ValueError):
            settings.get(columns)

    @pytest.mark.parametrize("order", ["gateway_id desc", "1", "gateway_id; drop table x", ""])
    def test_bad_order_refused(self, settings, order):
        with pytest.raises(ValueError):
            settings.get(orderBy=order)

    def test_reserved_word_is_read_as_a_name(self, settings):
        with pytest.raises(Exception, match='column "or" does not exist'):
            settings.get(["or"])

    def test_bad_schema_refused(self, db):
        table = models_db.ClientStructure(db, "steps", "1; drop schema processing cascade; --")
        with pytest.raises(ValueError):
            table.get()


def test_explode_pairs_the_two_list_columns(settings):
    frame = settings.explode(settings.get(orderBy="gateway_id"), ["days", "days_index"])
    rows = list(zip(frame.gateway_id, frame.days, frame.days_index))
    assert rows[:3] == [(1, 3, 5), (2, 1, 0), (2, 2, 1)]
    assert pd.isna(rows[3][1]) and rows[3][0] == 3
    assert "min_hour" in frame.columns


def test_execute_takes_effect_without_commit(db):
    insert(db, "processing.cap", [dict(mid_id=1, step=1, processor="p")])
    db.engine.execute("update processing.cap set used_dtc = used_dtc+1  where mid_id =1 and step = 1")
    assert query(db, "select used_dtc from processing.cap") == [(1,)]


def test_percent_in_a_value_is_data(db):
    # The driver must not read %-sequences in statement text as placeholders.
    assert db.engine.execute("select '100%', '%s', '%(x)s'").fetchall() == [("100%", "%s", "%(x)s")]
    assert pd.read_sql("select '50%' as v", db.engine).v.tolist() == ["50%"]


class TestConfig:
    def run(self, value):
        env = {"PYTHONPATH": str(HOST), "PATH": "/usr/bin:/bin"}
        if value is not None:
            env["GATEWAYS_TIME_OFFSET"] = value
        return subprocess.run(
            [sys.executable, "-c", "from models import config; print(repr(config.timeOffset))"],
            env=env,
            capture_output=True,
            text=True,
        )

    @pytest.mark.parametrize("value, expected", [(None, "0"), ("5", "5"), ("-3", "-3"), ("1.5", "1.5"), (" 2 ", "2")])
    def test_hours_from_environment(self, value, expected):
        result = self.run(value)
        assert result.stdout.strip() == expected, result.stderr

    def test_not_a_number_is_a_clear_error(self):
        result = self.run("five")
        assert result.returncode != 0
        assert "GATEWAYS_TIME_OFFSET must be a number of hours, not 'five'" in result.stderr


def test_missing_server_binaries_say_how_to_install(monkeypatch):
    monkeypatch.delenv(pgserver.VERSION_VARIABLE, raising=False)
    monkeypatch.setattr(pgserver.glob, "glob", lambda pattern: [])
    with pytest.raises(pgserver.ServerUnavailable, match="apt-get install -y postgresql"):
        pgserver.server_binaries()
    # A chosen major that is nowhere says which tool installs it.
    monkeypatch.setenv(pgserver.VERSION_VARIABLE, "99")
    with pytest.raises(pgserver.ServerUnavailable, match=r"tools/debian_postgres\.py 99"):
        pgserver.server_binaries()


def test_throwaway_server_leaves_nothing_behind():
    server = pgserver.ThrowawayPostgres(dbname="scratch", schema=None)
    server.start()
    folder = server.folder
    assert folder is not None
    assert (folder / "data" / "postmaster.pid").exists()
    server.stop()
    assert not folder.exists()


# A process forked from the server's owner inherits its exit hook and signal handlers.
FORKED = """
import os, signal, sys
sys.path.insert(0, {host!r})
import pgserver

server = pgserver.ThrowawayPostgres(dbname="scratch", schema=None)
server.start()
print(server.folder, flush=True)
for ending in ("exit", "SIGTERM"):
    child = os.fork()
    if child == 0:
        if ending == "SIGTERM":
            os.kill(os.getpid(), signal.SIGTERM)
        sys.exit(0)  # runs the exit hooks, as a worker's normal exit does
    os.waitpid(child, 0)
connection = pgserver.importlib.import_module(pgserver.driver()).connect(
    host=str(server.folder), user=pgserver.SERVER_USER, dbname="scratch"
)
with connection.cursor() as cursor:
    cursor.execute("select 1")
    print(cursor.fetchone()[0], flush=True)
connection.close()
"""

HANGING_UP = """
import signal, sys, time
# A session on a terminal, even where the suite runs under nohup: a hang-up ignored
# from the start stays ignored, by design.
signal.signal(signal.SIGHUP, signal.SIG_DFL)
sys.path.insert(0, {host!r})
import pgserver

server = pgserver.ThrowawayPostgres(dbname="scratch", schema=None)
server.start()
print(server.folder, flush=True)
# Short sleeps: a signal that lands after the print and before a sleep's system call is
# only seen once that sleep ends (the interpreter looks for signals when one interrupts it).
for _ in range(6000):
    time.sleep(0.1)
"""


def run_script(script, **kwargs):
    return subprocess.Popen(
        [sys.executable, "-c", script.format(host=str(HOST))], stdout=subprocess.PIPE, text=True, **kwargs
    )


def process_ended(pid, seconds=30):
    """Whether the process is gone (or a zombie) within ``seconds``: pg_ctl's wait ends
    when the server removes its pid file, a moment before the postmaster exits."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z":
                return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def test_only_the_servers_owner_stops_it():
    process = run_script(FORKED)
    out, _ = process.communicate(timeout=120)
    folder, answer = out.split()
    assert (process.returncode, answer) == (0, "1")
    assert not Path(folder).exists()


def test_a_hang_up_stops_the_server():
    process = run_script(HANGING_UP)
    folder = Path(process.stdout.readline().strip())
    postmaster = int((folder / "data" / "postmaster.pid").read_text().split()[0])
    process.send_signal(signal.SIGHUP)
    assert process.wait(timeout=120) == -signal.SIGHUP
    assert not folder.exists()
    assert process_ended(postmaster)


def test_role_tests_on_a_server_that_asks_for_passwords_leave_nothing_behind():
    """The role tests run against an existing server that authenticates by password, and
    the run removes everything it made there."""
    import secrets

    import sqlalchemy

    with pgserver.ThrowawayPostgres(dbname="existing", schema=None, password=secrets.token_urlsafe(12)) as server:
        env = dict(os.environ, **{pgserver.URL_VARIABLE: server.url})
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(HOST), os.environ.get("PYTHONPATH")]))
        tests = Path(__file__).with_name("test_roles.py")
        run = subprocess.run(
            [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(tests)],
            cwd=HOST.parent,
            env=env,
            capture_output=True,
            text=True,
            timeout=600,
        )
        assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-2000:]
        engine = sqlalchemy.create_engine(server.url)
        with engine.connect() as connection:
            left = connection.exec_driver_sql(
                "select 'role ' || rolname from pg_roles where starts_with(rolname, 'gateways') union all "
                "select 'schema ' || nspname from pg_namespace where not starts_with(nspname, 'pg_') "
                "and nspname not in ('public', 'information_schema') union all "
                "select 'table ' || tablename from pg_tables where schemaname = 'public'"
            ).fetchall()
        engine.dispose()
    assert left == []
