"""What the scale benchmarks share (scale.py, sharded.py): the calls they time, and how
they time them, settle the order tables and count while reports run."""

import contextlib
import functools
import multiprocessing
import random
import statistics
import sys
import threading
import time
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "host"), str(ROOT / "harness"), str(ROOT / "benchmarks"), str(ROOT / "tools")]

import declaration
import sqlalchemy
import synthetic

import gateways
from models.db import Database


def cases(db, crms):
    """(label, call, reads the orders) for every method that sends a statement: the order
    reports as a host calls them at this size, then every other method of the declaration
    (src/methods.txt) with ordinary arguments, so that a method added there is timed too."""
    settings = gateways.GatewaySettings(db)
    first = settings.get_first_dom()
    picked = [
        ("cap_limits(1)", lambda: settings.cap_limits(1), True),
        ("today_cap_report(1)", lambda: settings.today_cap_report(1), True),
        (f"mtd_cap_report(1)  (day {first.today().day})", lambda: settings.mtd_cap_report(1), True),
        ("cap_report(1, first_dom)", lambda: settings.cap_report(1, first), True),
        ("cap_report(1)  (all time)", lambda: settings.cap_report(1), True),
        ("mtd_cascade_report(1)", lambda: settings.mtd_cascade_report(1), True),
        (f"mtd_cascade_report({crms})  (a small CRM)", lambda: settings.mtd_cascade_report(crms), True),
        (f"disable({crms}, [50])", lambda: settings.disable(crms, [50]), False),
        ("gateway_corp_list(1)", functools.partial(gateways.GatewayNames(db).gateway_corp_list, 1), False),
        ("gateway_corp_list()", gateways.GatewayNames(db).gateway_corp_list, False),
        ("increment_transaction_counts(1, 'nmi', 1)", counting_call(db), False),
    ]
    picked_methods = {label.split("(")[0] for label, _, _ in picked}
    shared = {m.name for m in declaration.methods() if sum(n.name == m.name for n in declaration.methods()) > 1}
    derived = []
    for method in declaration.methods():
        if method.access == "none" or method.name in picked_methods:
            continue
        obj = getattr(gateways, method.cls)(db)
        args = method.ordinary_args
        label = f"{method.cls + '.' if method.name in shared else ''}{method.name}({', '.join(map(repr, args))})"
        derived.append((label, functools.partial(getattr(obj, method.name), *args), reads_orders(method)))
    return picked + derived


def counting_call(db):
    cap = gateways.CapReport(db)
    return lambda: cap.increment_transaction_counts(1, "nmi", 1)


def reads_orders(method):
    """Whether the method's statements, or those of the methods it is via, read the orders."""
    named = {(m.cls, m.name): m for m in declaration.methods()}
    callees = [named[(method.cls, name)] for name in method.via]
    return any(t.name == "crm_global.orders" for t in method.reads) or any(map(reads_orders, callees))


@contextlib.contextmanager
def statements_of(engine):
    """The statements the engine sends inside the block with no parameters: the module's
    (pandas asks the catalog with parameters whether a text names a table)."""
    sent = []

    def record(conn, cursor, statement, parameters, context, executemany):
        if not parameters:
            sent.append(statement)

    sqlalchemy.event.listen(engine, "before_cursor_execute", record)
    try:
        yield sent
    finally:
        sqlalchemy.event.remove(engine, "before_cursor_execute", record)


class Statistics:
    """The database's execution time from pg_stat_statements, when the server has it."""

    def __init__(self, engine):
        self.engine = engine
        try:
            self.run("create extension if not exists pg_stat_statements")
            self.run("select pg_stat_statements_reset()")
            self.available = True
        except sqlalchemy.exc.DBAPIError:
            self.available = False

    def run(self, sql):
        with self.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
            result = connection.exec_driver_sql(sql)
            return result.fetchall() if result.returns_rows else []

    def reset(self):
        if self.available:
            self.run("select pg_stat_statements_reset()")

    def milliseconds(self):
        """The execution time of the statements since the reset, less this class's own."""
        if not self.available:
            return None
        [(total,)] = self.run(
            "select coalesce(sum(total_exec_time), 0) from pg_stat_statements "
            "where dbid = (select oid from pg_database where datname = current_database()) "
            "and query !~* 'pg_stat_statements'"
        )
        return float(total)


def time_call(call, runs, stats):
    """(median end-to-end ms, mean database ms or None) over `runs` calls after a warm-up."""
    call()
    stats.reset()
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        samples.append((time.perf_counter() - start) * 1e3)
    database = stats.milliseconds()
    return statistics.median(samples), None if database is None else database / runs


def vacuum_analyze(db, tables=()):
    with db.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
        connection.exec_driver_sql(f"vacuum analyze {', '.join(tables)}")


def all_visible(db):
    """{order table: the share of its pages in the visibility map}, as vacuum counted."""
    tables = ", ".join(f"'{name}'::regclass" for name in synthetic.ORDER_TABLES)
    with db.engine.connect() as connection:
        return dict(
            connection.exec_driver_sql(
                "select c.oid::regclass::text, c.relallvisible::float / greatest(c.relpages, 1) from pg_class c "
                f"where c.oid in ({tables})"
            ).fetchall()
        )


def settle(db, tries=3):
    """Vacuums the order tables until every page is in the visibility map, so that the
    index-only scans fetch no heap page; returns the shares."""
    for _ in range(tries):
        vacuum_analyze(db, synthetic.ORDER_TABLES)
        shares = all_visible(db)
        if min(shares.values()) >= 0.999:
            break
    return shares


COUNTERS = 4  # threads counting, as a host's workers would
REPORTS = ("cap_limits", "mtd_cascade_report")  # each looped by a process of its own


def report_loop(url, method, stop, done, failed):
    """Calls GatewaySettings(db).<method>(1) until ``stop`` is set (a process of its own,
    as a host's reporting would be)."""
    warnings.filterwarnings("ignore", category=getattr(sqlalchemy.exc, "RemovedIn20Warning", Warning))
    db = Database(url)
    call = getattr(gateways.GatewaySettings(db), method)
    try:
        while not stop.is_set():
            try:
                call(1)
                with done.get_lock():
                    done.value += 1
            except Exception:  # a query the standby's replay cancelled
                with failed.get_lock():
                    failed.value += 1
    finally:
        db.dispose()


def count_while_reporting(primary, reports_url, spread, seconds):
    """(increments per second on the primary, reports per second, reports failed) with
    COUNTERS threads counting on one hot MID and step, or on MIDs spread over the cap
    table, while REPORTS loop at ``reports_url`` (None: no reports)."""
    context = multiprocessing.get_context("spawn")
    stop, done, failed = context.Event(), context.Value("l", 0), context.Value("l", 0)
    loops = [
        context.Process(target=report_loop, args=(reports_url, method, stop, done, failed))
        for method in (REPORTS if reports_url else ())
    ]
    for loop in loops:
        loop.start()
    counted = [0] * COUNTERS
    finish = threading.Event()

    def count(index):
        cap = gateways.CapReport(primary)
        chooser = random.Random(index)
        mids = synthetic.CAP_ROWS // 12
        while not finish.is_set():
            mid, step = (chooser.randint(1, mids), chooser.randint(1, 4)) if spread else (1, 1)
            cap.increment_transaction_counts(mid, "nmi", step)
            counted[index] += 1

    time.sleep(2 if loops else 0)  # the report processes import and connect first
    reports_before = done.value
    threads = [threading.Thread(target=count, args=(index,)) for index in range(COUNTERS)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    finish.set()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - start
    reports = done.value - reports_before
    stop.set()
    for loop in loops:
        loop.join()
    return sum(counted) / elapsed, reports / elapsed, failed.value
