"""The edges of a host process's life: exit with daemon threads inside a method, the
host's own open transaction, a stack that is not the thread's, and an interrupt while
a failed update is judged."""

import ast
import os
import resource
import subprocess
import sys
import textwrap
import threading
import time

import pytest
import sqlalchemy
from conftest import HOST, collapse, insert, query
from frame_support import MODULE_DIR, run_python
from recording import Host
from watch import statements_sent

import gateways
import pgserver

INCREMENT = gateways.CapReport.increment_transaction_counts


# Exit while daemon threads count: the interpreter ends such a thread when it asks for
# the lock again during finalisation; no Python object may be touched without the lock.
COUNTING_AT_EXIT = """
import sys, threading, time
sys.path.insert(0, {host!r})
import gateways
from models.db import Database

class Deadlocked(Exception):
    pgcode = "40P01"

    def __init__(self, statement):
        self.statement = statement

class AlwaysDeadlocked:
    def execute(self, sql):
        raise Deadlocked(sql)

    def in_transaction(self):
        return False

class Released:
    \"\"\"A result that releases itself when dropped, in bytecode long enough for the
    interpreter to hand the lock to another thread meanwhile.\"\"\"

    def __del__(self):
        for _ in range(200):
            pass

class ReleasingResults:
    def execute(self, sql):
        return Released()

caps = gateways.CapReport(Database({url!r}))
if {engine!r} == "always 40P01":
    caps.engine = AlwaysDeadlocked()
elif {engine!r} == "results with a finalizer":
    caps.engine = ReleasingResults()

def count():
    while True:
        try:
            caps.increment_transaction_counts(1, "nmi", 1)
        except Deadlocked:
            pass

for _ in range(4):
    threading.Thread(target=count, daemon=True).start()
time.sleep(0.3)
"""


@pytest.fixture
def counted_row(db):
    insert(db, "processing.cap", [dict(mid_id=1, step=1, processor=p) for p in ("nmi", "stripe")])
    return db


@pytest.mark.parametrize("engine", ["real server", "always 40P01", "results with a finalizer"])
def test_exit_with_daemon_threads_counting(counted_row, database_url, tmp_path, engine, scale):
    script = COUNTING_AT_EXIT.format(host=str(HOST), url=database_url, engine=engine)
    outcomes = []
    for _ in range(6 * scale):
        result = run_python(script, tmp_path, module_dir=MODULE_DIR)
        outcomes.append((result.returncode, result.stderr[-300:]))
    assert [code for code, _ in outcomes] == [0] * len(outcomes), outcomes


# The host's unit of work: a connection in an open transaction. A conflict there aborts
# the whole transaction, so the error must reach the host as the driver raised it.


class UnitOfWork:
    """SQLAlchemy 2's connection with 1.4's execute(text), as a host on 2.x adds it."""

    def __init__(self, connection):
        self.connection = connection

    def execute(self, sql):
        return self.connection.exec_driver_sql(sql)

    def in_transaction(self):
        return self.connection.in_transaction()


class Adapter:
    """The same connection behind an execute method alone: the engine cannot say whether
    it holds a transaction; the failure can."""

    def __init__(self, connection):
        self.execute = connection.exec_driver_sql


def scoped_session(connection):
    """Flask-SQLAlchemy's db.session: SQLAlchemy 1.4's scoped_session, which has no
    in_transaction()."""
    from sqlalchemy.orm import scoped_session, sessionmaker

    if not sqlalchemy.__version__.startswith("1."):
        pytest.skip("SQLAlchemy 2's Session.execute takes no statement text")
    return scoped_session(sessionmaker(bind=connection))


ENGINES = {
    "in_transaction() answers": lambda c: c if sqlalchemy.__version__.startswith("1.") else UnitOfWork(c),
    "adapter without in_transaction()": Adapter,
    "scoped_session": scoped_session,
}


def wait_until_waiting(db, pid, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if query(db, f"select wait_event_type from pg_stat_activity where pid = {pid}") == [("Lock",)]:
            return
        time.sleep(0.01)
    raise AssertionError("the other transaction never waited for its lock")


@pytest.mark.parametrize("wrapped", ENGINES.values(), ids=ENGINES.keys())
def test_conflict_in_the_hosts_transaction_passes_on(counted_row, server, wrapped):
    """A deadlock made on purpose: the other transaction holds the counted rows and waits
    for a row of the host's; the host's counting update then closes the cycle, and its
    short deadlock timeout makes it the one the server rolls back. However the host's
    connection is wrapped, the update is sent once and the deadlock reaches the host."""
    if server is None:
        pytest.skip("sets deadlock_timeout, which needs the throwaway server's superuser")
    db = counted_row
    insert(db, "processing.cap", [dict(mid_id=2, step=1, processor="nmi")])
    with db.engine.connect() as host_side, db.engine.connect() as other:
        host_work = host_side.begin()
        host_side.exec_driver_sql("set local deadlock_timeout = '20ms'")
        host_side.exec_driver_sql("update processing.cap set used_dtc = used_dtc where mid_id = 2")
        other_work = other.begin()  # before any statement: SQLAlchemy 2 would autobegin
        other_pid = other.exec_driver_sql("select pg_backend_pid()").scalar()
        other.exec_driver_sql("set local deadlock_timeout = '1h'")
        other.exec_driver_sql("update processing.cap set used_dtc = used_dtc where mid_id = 1")
        waiter = threading.Thread(
            target=other.exec_driver_sql, args=("update processing.cap set used_dtc = used_dtc where mid_id = 2",)
        )
        waiter.start()
        try:
            wait_until_waiting(db, other_pid)
            caps = gateways.CapReport(db)
            caps.engine = wrapped(host_side)
            with pytest.raises(Exception) as raised:
                caps.increment_transaction_counts(1, "nmi", 1)
            assert pgserver.sqlstate(raised.value) == "40P01", repr(raised.value)
        finally:
            host_work.rollback()
            waiter.join()
            other_work.rollback()
    assert query(db, "select sum(used_dtc) from processing.cap") == [(0,)]


def test_conflict_of_a_statement_on_its_own_is_sent_again(counted_row):
    """A serialization failure made on purpose: the count runs on the host's engine at
    repeatable read, waits for a row another transaction changes, and fails when that one
    commits. It ran on its own, so it is sent again, and counts once."""
    from models.db import Database

    db = counted_row
    caps = gateways.CapReport(Database(db.url, isolation_level="REPEATABLE READ"))
    outcome = []
    with statements_sent(caps.engine) as sent, db.engine.connect() as other:
        other_work = other.begin()
        other.exec_driver_sql("update processing.cap set used_lptc = used_lptc + 1 where processor = 'stripe'")
        counting = threading.Thread(
            target=lambda: outcome.append(caps.increment_transaction_counts(1, "nmi", 1)), daemon=True
        )
        counting.start()
        try:
            deadline = time.monotonic() + 30
            waiting = "select 1 from pg_stat_activity where wait_event_type = 'Lock' and query like 'update%'"
            while not query(db, waiting):
                assert time.monotonic() < deadline, "the count never waited for the row"
                time.sleep(0.01)
        finally:
            other_work.commit()
        counting.join(30)
    caps.engine.dispose()
    assert outcome == [None]
    assert len([sql for sql in sent if sql.startswith("update")]) == 2
    assert query(db, "select processor, used_dtc, used_lptc from processing.cap order by 1") == [
        ("nmi", 1, 0),
        ("stripe", 1, 1),
    ]


LOST_AUDIT_ROW = "do $$ begin raise exception 'audit row lost' using errcode = '40P01'; end $$"


class AuditingEngine:
    """A host whose execute commits the statement, then writes an audit row of its own in
    a transaction of its own, which loses a conflict: the server raises 40P01 there."""

    def __init__(self, engine):
        self.engine, self.statements = engine, []

    def execute(self, sql):
        self.statements.append(sql)
        with self.engine.begin() as connection:
            connection.exec_driver_sql(sql)
        with self.engine.begin() as connection:
            connection.exec_driver_sql(LOST_AUDIT_ROW)


def test_a_conflict_after_the_count_committed_passes_on(counted_row):
    """The update committed; the statement that lost is the host's own. Sending the update
    again would count twice."""
    caps = gateways.CapReport(counted_row)
    caps.engine = AuditingEngine(counted_row.engine)
    with pytest.raises(Exception) as raised:
        caps.increment_transaction_counts(1, "nmi", 1)
    assert pgserver.sqlstate(raised.value) == "40P01", repr(raised.value)
    assert len(caps.engine.statements) == 1
    counters = query(counted_row, "select processor, used_dtc from processing.cap order by 1")
    assert counters == [("nmi", 1), ("stripe", 1)]


class Conflict(Exception):
    pgcode = "40P01"
    cursor: "Cursor"
    statement: str


class DriverConnection:
    """psycopg2's connection as its error leads to it: error.cursor.connection."""

    def __init__(self, status):
        self.status = status

    def get_transaction_status(self):
        if isinstance(self.status, BaseException):
            raise self.status
        return self.status


class Cursor:
    def __init__(self, connection):
        self.connection = connection


class EngineInTransaction:
    """Raises a conflict on every statement; says whether a transaction is open, unless
    its answer is None: then it has no in_transaction at all. A status puts the driver
    connection's transaction status on the error, as psycopg2 does."""

    def __init__(self, in_transaction, status=None):
        self.statements, self.answer, self.status = [], in_transaction, status

    def __getattribute__(self, name):
        if name == "in_transaction" and object.__getattribute__(self, "answer") is None:
            raise AttributeError(name)
        return object.__getattribute__(self, name)

    def execute(self, sql):
        self.statements.append(sql)
        error = Conflict()
        error.statement = sql
        if self.status is not None:
            error.cursor = Cursor(DriverConnection(self.status))
        raise error

    def in_transaction(self):
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer


class TestRetryOnlyOutsideTheHostsTransaction:
    """The failure's own evidence first, then the engine's in_transaction(); where
    neither answers, the statement is not sent again."""

    @pytest.mark.parametrize(
        "answer, status, sent",
        [
            (True, None, 1),
            (False, None, 6),
            (RuntimeError("closed"), None, 1),
            (None, None, 1),
            (False, 3, 1),
            (None, 0, 6),
            (True, 0, 6),
            (None, 2, 1),
            (False, 2, 6),
            (None, RuntimeError("connection already closed"), 1),
        ],
        ids=[
            "open transaction: the conflict itself",
            "no transaction: retried",
            "no answer: taken as open",
            "no in_transaction: taken as open",
            "connection in error: open, whatever the engine says",
            "connection idle: ran on its own, retried",
            "connection idle: retried, whatever the engine says",
            "connection busy elsewhere: no evidence, taken as open",
            "connection busy elsewhere: the engine asked",
            "status unreadable: taken as open",
        ],
    )
    def test_statements_sent(self, answer, status, sent):
        host = Host()
        host.engine = EngineInTransaction(answer, status)
        with pytest.raises(Conflict):
            INCREMENT(host, 17, "nmi", 2)
        assert len(host.engine.statements) == sent

    def test_interrupt_while_asking_passes_on(self):
        host = Host()
        interrupt = KeyboardInterrupt()
        host.engine = EngineInTransaction(interrupt)
        with pytest.raises(KeyboardInterrupt) as raised:
            INCREMENT(host, 17, "nmi", 2)
        assert raised.value is interrupt
        assert isinstance(raised.value.__context__, Conflict)
        assert len(host.engine.statements) == 1


class InterruptedDriverError(Exception):
    """A driver error whose SQLSTATE getter is interrupted."""

    def __init__(self, interrupt):
        super().__init__("conflict")
        self.interrupt = interrupt

    @property
    def pgcode(self):
        raise self.interrupt


class Raising:
    def __init__(self, error):
        self.error, self.statements = error, []

    def execute(self, sql):
        self.statements.append(sql)
        raise self.error


def test_interrupt_while_judging_an_error_passes_on():
    interrupt = KeyboardInterrupt()
    error = InterruptedDriverError(interrupt)
    host = Host()
    host.engine = Raising(error)
    with pytest.raises(KeyboardInterrupt) as raised:
        INCREMENT(host, 17, "nmi", 2)
    assert raised.value is interrupt
    assert raised.value.__context__ is error
    assert len(host.engine.statements) == 1


def test_exception_while_judging_an_error_is_dropped():
    error = InterruptedDriverError(RuntimeError("no code"))
    host = Host()
    host.engine = Raising(error)
    with pytest.raises(InterruptedDriverError) as raised:
        INCREMENT(host, 17, "nmi", 2)
    assert raised.value is error
    assert len(host.engine.statements) == 1


# Fiber servers run code on stacks they allocate themselves (makecontext/swapcontext).
ON_A_FIBER = """
import ctypes, sys
sys.path.insert(0, {host!r})
import gateways
from recording import Host

libc = ctypes.CDLL(None)
CONTEXT = 4096  # bytes, more than any ucontext_t
POOL = []  # every fiber's memory stays allocated, as in a fiber server's pool

def on_a_fiber(stack_size, work):
    \"\"\"work()'s result or the repr of what it raised, run on a stack on the heap.\"\"\"
    caller, fiber = ctypes.create_string_buffer(CONTEXT), ctypes.create_string_buffer(CONTEXT)
    stack = ctypes.create_string_buffer(stack_size)
    outcome = []

    @ctypes.CFUNCTYPE(None)
    def body():
        try:
            outcome.append(work())
        except BaseException as error:
            outcome.append(repr(error))

    POOL.append((caller, fiber, stack, body))
    libc.getcontext(fiber)
    # ucontext_t on glibc (x86-64 and aarch64): uc_link at 8; uc_stack.ss_sp at 16, ss_size at 32.
    ctypes.c_void_p.from_buffer(fiber, 8).value = ctypes.addressof(caller)
    ctypes.c_void_p.from_buffer(fiber, 16).value = ctypes.addressof(stack)
    ctypes.c_size_t.from_buffer(fiber, 32).value = len(stack)
    libc.makecontext(fiber, body, 0)
    libc.swapcontext(caller, fiber)
    return outcome[0]
"""

ON_A_STACK_OF_ITS_OWN = (
    ON_A_FIBER
    + """
def work():
    host = Host()
    gateways.CapReport.increment_transaction_counts(host, 17, "nmi", 2)
    first = gateways.GatewaySettings.get_first_dom()
    settings = gateways.GatewaySettings.__new__(gateways.GatewaySettings)
    settings.today_cap_report = settings.cap_limits  # methods reaching each other for ever
    sys.setrecursionlimit(400)
    try:
        settings.cap_limits(1)
    except RecursionError:
        deep = "RecursionError"
    return host.engine.statements, first.day, deep

print([on_a_fiber(16 << 20, work)])
"""
)


@pytest.mark.skipif(
    os.environ.get("GATEWAYS_SANITIZED") == "1",
    reason="AddressSanitizer does not follow swapcontext and reports the fiber's stack as overflowed",
)
def test_methods_on_a_stack_of_their_own(tmp_path):
    script = textwrap.dedent(ON_A_STACK_OF_ITS_OWN).format(host=str(HOST))
    result = run_python(script, HOST.parent / "tests")
    assert result.returncode == 0, result.stderr
    statement = "update processing.cap set used_dtc = used_dtc+1 where mid_id =17 and step = 2"
    (sent, depth, at_the_limit), *others = ast.literal_eval(result.stdout.strip())
    assert ([collapse(sql) for sql in sent], depth, at_the_limit, others) == ([statement], 1, "RecursionError", [])


# Under an unlimited stack limit the heap grows into the range glibc gives as the main
# thread's stack: small fibers whose stacks malloc placed there are not that stack.
SMALL_FIBERS = (
    ON_A_FIBER
    + """
count = lambda: gateways.CapReport.increment_transaction_counts(Host(), 17, "nmi", 2)
print([on_a_fiber(64 << 10, count) for _ in range(64)])
"""
)


@pytest.mark.skipif(
    os.environ.get("GATEWAYS_SANITIZED") == "1",
    reason="AddressSanitizer does not follow swapcontext and reports the fiber's stack as overflowed",
)
def test_methods_on_small_fibers_under_an_unlimited_stack():
    if resource.getrlimit(resource.RLIMIT_STACK)[1] != resource.RLIM_INFINITY:
        pytest.skip("the hard stack limit is not unlimited")

    def unlimited():
        resource.setrlimit(resource.RLIMIT_STACK, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(map(str, [MODULE_DIR, HOST.parent / "tests"])))
    result = subprocess.run(
        [sys.executable, "-c", SMALL_FIBERS.format(host=str(HOST))],
        env=env,
        preexec_fn=unlimited,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert ast.literal_eval(result.stdout.strip()) == [None] * 64
