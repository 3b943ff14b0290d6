"""The host's tools and runtimes see the methods as the Python methods they replace:
mock's autospec, profilers, coverage, the live stack, patching mid-call, greenlets and
SQLAlchemy's asyncio layer."""

import asyncio
import cProfile
import datetime
import inspect
import logging
import os
import pstats
import subprocess
import sys
import traceback
from typing import ClassVar
from unittest import mock

import numpy
import pytest
from conftest import collapse
from frame_support import MODULE_DIR, run_python
from methods import METHODS
from recording import Host, Pandas, recorded_pandas

import gateways

HOST_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
CALLED = [method for method in METHODS if method.name != "__init__"]
# greenlet copies stacks with a memcpy that AddressSanitizer reads as an underflow
NOT_UNDER_ASAN = pytest.mark.skipif(
    os.environ.get("GATEWAYS_SANITIZED") == "1", reason="greenlet's stack copies trip AddressSanitizer"
)


class TestAutospec:
    @pytest.mark.parametrize("method", CALLED, ids=lambda method: method.label)
    def test_a_call_that_no_longer_matches_fails(self, method):
        obj = mock.create_autospec(getattr(gateways, method.cls), instance=True)
        getattr(obj, method.name)(*method.args)
        with pytest.raises(TypeError):
            getattr(obj, method.name)(*method.args, *[object()] * 4)  # beyond any default
        with pytest.raises(TypeError):
            getattr(obj, method.name)(*method.args, no_such_parameter=1)

    def test_missing_arguments_fail(self):
        report = mock.create_autospec(gateways.CapReport)(None)
        with pytest.raises(TypeError, match="missing a required argument: 'processor'"):
            report.increment_transaction_counts(7)

    def test_a_patched_method_is_called_with_its_object(self):
        settings = object.__new__(gateways.GatewaySettings)
        with mock.patch.object(gateways.GatewaySettings, "cap_report", autospec=True) as patched:
            settings.cap_report(1)
        patched.assert_called_once_with(settings, 1)


class TestProfilers:
    def test_cprofile_charges_the_database_call_to_the_method(self):
        host = Host()
        profile = cProfile.Profile()
        profile.runcall(gateways.CapReport.increment_transaction_counts, host, 17, "nmi", 2)
        stats = pstats.Stats(profile).stats  # type: ignore[attr-defined]
        execute = next(key for key in stats if key[2] == "execute")
        callers = {name for (_, _, name) in stats[execute][4]}
        assert callers == {"gateways.CapReport.increment_transaction_counts"}
        method = next(key for key in stats if key[2] == "gateways.CapReport.increment_transaction_counts")
        assert stats[method][0] == 1  # called once

    def test_setprofile_sees_each_call_and_return(self):
        events = []

        def profiler(frame, event, arg):
            if frame.f_code.co_name.startswith("gateways."):
                events.append((event, frame.f_code.co_name))

        host = Host()
        sys.setprofile(profiler)
        try:
            gateways.CapReport.increment_transaction_counts(host, 17, "nmi", 2)
            with pytest.raises(AttributeError):
                gateways.CapReport.increment_transaction_counts(None, 17, "nmi", 2)
        finally:
            sys.setprofile(None)
        name = "gateways.CapReport.increment_transaction_counts"
        assert events == [("call", name), ("return", name)] * 2

    @pytest.mark.skipif(sys.version_info < (3, 12), reason="sys.monitoring is new in 3.12")
    def test_sys_monitoring_sees_each_start_and_return(self):
        monitoring = sys.monitoring  # type: ignore[attr-defined]  # new in 3.12; mypy reads 3.10
        tool = next(i for i in range(6) if monitoring.get_tool(i) is None)
        seen = []
        events = monitoring.events.PY_START | monitoring.events.PY_RETURN
        monitoring.use_tool_id(tool, "gateways test")
        for event, kind in ((monitoring.events.PY_START, "start"), (monitoring.events.PY_RETURN, "return")):
            monitoring.register_callback(tool, event, lambda code, *_, kind=kind: seen.append((kind, code.co_name)))
        monitoring.set_events(tool, events)
        try:
            gateways.CapReport.increment_transaction_counts(Host(), 17, "nmi", 2)
        finally:
            monitoring.set_events(tool, 0)
            monitoring.free_tool_id(tool)
        name = "gateways.CapReport.increment_transaction_counts"
        assert [event for event in seen if event[1] == name] == [("start", name), ("return", name)]

    def test_one_traceback_entry_under_a_profiler(self):
        sys.setprofile(lambda *args: None)
        try:
            with pytest.raises(AttributeError) as raised:
                gateways.CapReport.increment_transaction_counts(None, 17, "nmi", 2)
        finally:
            sys.setprofile(None)
        names = [entry.name for entry in traceback.extract_tb(raised.value.__traceback__)]
        assert names.count("gateways.CapReport.increment_transaction_counts") == 1


class StackReadingPandas(Pandas):
    """read_sql as a SQL logger or APM agent sees its callers: the live stack."""

    def __init__(self, frame):
        super().__init__(frame)
        self.callers: list[list[str]] = []
        self.logged: list[str] = []
        self.log = logging.getLogger("gateways-test-sql")
        self.log.propagate, self.log.level = False, logging.INFO
        self.log.handlers = [logging.Handler()]
        self.log.handlers[0].emit = lambda record: self.logged.append(record.funcName)  # type: ignore[method-assign]

    def read_sql(self, *args, **kwargs):
        self.callers.append([info.function for info in inspect.stack()[1:4]])
        self.log.info("read", stacklevel=2)  # named after read_sql's caller
        return super().read_sql(*args, **kwargs)


class TestTheLiveStack:
    """Every call, positional or not, runs in the method's frame, which the host's own
    calls see as their caller."""

    REPORT: ClassVar = {
        "crm_id": [1],
        "gateway_id": [5],
        "daily_cap": [10.0],
        "monthly_cap": [100.0],
        "processed": [3.0],
    }

    @pytest.mark.parametrize("call", ["positional", "keyword"])
    def test_the_host_sees_which_method_called_it(self, monkeypatch, call):
        import pandas

        fake = StackReadingPandas(pandas.DataFrame(self.REPORT))
        monkeypatch.setattr(gateways, "pd", fake)
        settings = object.__new__(gateways.GatewaySettings)
        settings.schema, settings.table, settings.engine = "ui_1_clients", "gateway_settings", None
        settings.cap_limits(1) if call == "positional" else settings.cap_limits(crm_id=1)
        named = [
            [f"gateways.GatewaySettings.{name}" for name in ("cap_report", report, "cap_limits")]
            for report in ("today_cap_report", "mtd_cap_report")
        ]
        assert fake.callers == named
        assert fake.logged == ["gateways.GatewaySettings.cap_report"] * 2

    def test_a_profiler_set_during_a_call_sees_the_methods_return(self, monkeypatch):
        events = []

        def profiler(frame, event, arg):
            if frame.f_code.co_name.startswith("gateways."):
                events.append((event, frame.f_code.co_name.rsplit(".", 1)[1]))

        class SetsProfiler(Host):
            def get(self, *args, **kwargs):
                sys.setprofile(profiler)
                return super().get(*args, **kwargs)

        try:
            gateways.CapReport.get_alert_level(SetsProfiler())
        finally:
            sys.setprofile(None)
        assert events == [("return", "get_alert_level")]

    def test_c_code_that_imports_inside_a_method(self, recorded_pandas):
        class StrftimeDate(datetime.date):
            """format() reaches C code that imports (time), with the method's frame current."""

            __format__ = datetime.date.strftime

        since = StrftimeDate(2024, 5, 1)
        settings = Host(schema="ui_1_clients", table="gateway_settings")
        gateways.GatewaySettings.cap_report(settings, 1, since)
        gateways.GatewaySettings.cap_report(settings, crm_id=1, s_date=since)
        assert len(recorded_pandas.statements) == 2
        assert all("time_stamp >= ''" in collapse(statement) for statement in recorded_pandas.statements)
        # numpy 2.3 and later import lazily to show an array, here in the refusal's message
        with pytest.raises(ValueError, match=r"^gateway_id cannot go into SQL text"):
            gateways.GatewaySettings.disable(settings, 2, numpy.array([12, 13]))


# A host that changes a method while it runs: restoring a patch of its defaults, or a test
# double put in place of what the function calls. The call goes on with what it started
# with, and fails as it would have, in a child: a crash would end it.
PATCHED_MID_CALL = """
import sys, traceback
sys.path[:0] = {paths!r}
import gateways
from recording import Host

GS = gateways.GatewaySettings

class Flips:
    \"\"\"A default that puts the method's original defaults back when tested for truth, as
    mock.patch.object(GS.cap_report, "__defaults__", ...) does when it ends; nothing else
    holds it.\"\"\"

    def __bool__(self):
        GS.cap_report.__defaults__ = original
        return True

    def __format__(self, spec):
        return "2024-05-0" + str(len(spec) + 1)

original = GS.cap_report.__defaults__
GS.cap_report.__defaults__ = (Flips(),)
settings = Host(schema="ui_1_clients", table="gateway_settings")
gateways.pd = __import__("recording").Pandas()
GS.cap_report(settings, 1)
print(" ".join(gateways.pd.statements[0].split()).split("time_stamp >= ")[1][:12])

class Swaps:
    \"\"\"A value whose text form puts another callable in the function's place of its body,
    leaving nothing else to hold the body, and fills the memory that was the body's before
    it fails.\"\"\"

    def __format__(self, spec):
        GS.cap_report.__closure__[0].cell_contents = lambda *args: None
        Swaps.filler = [bytes([255]) * size for size in range(40, 200) for _ in range(20)]
        raise LookupError("no text")

try:
    GS.cap_report(settings, Swaps())
except LookupError as error:
    print(traceback.extract_tb(error.__traceback__)[-2].name)
"""


def test_a_method_changed_during_its_call(tmp_path):
    tests_dir = os.path.dirname(os.path.abspath(__file__))
    script = PATCHED_MID_CALL.format(paths=[str(MODULE_DIR), HOST_DIR, tests_dir])
    done = run_python(script, tmp_path)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["'2024-05-01'", "gateways.GatewaySettings.cap_report"]


COVERED_HOST = """
import sys
sys.path[:0] = {paths!r}
import gateways
from recording import Host
report = gateways.CapReport.increment_transaction_counts(Host(), 17, "nmi", 2)
try:
    gateways.GatewaySettings.cap_limits(None, 1)
except AttributeError:
    pass
"""


def test_coverage_of_a_host_suite_says_nothing_of_the_module(tmp_path):
    tests_dir = os.path.dirname(os.path.abspath(__file__))
    (tmp_path / "host_suite.py").write_text(COVERED_HOST.format(paths=[str(MODULE_DIR), HOST_DIR, tests_dir]))
    coverage = [sys.executable, "-m", "coverage"]
    run = subprocess.run([*coverage, "run", "host_suite.py"], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    report = subprocess.run([*coverage, "report"], cwd=tmp_path, capture_output=True, text=True)
    assert report.returncode == 0, report.stdout + report.stderr
    assert "host_suite.py" in report.stdout
    assert "src/" not in report.stdout + report.stderr and "arning" not in report.stderr


# Counts suspended in the host's engine, one per greenlet, as a greenlet server or
# SQLAlchemy's asyncio layer keeps them: more than the recursion limit, none nested.
WAITING = 1200


class SwitchingEngine:
    """Gives the thread back to the parent greenlet at every statement."""

    def __init__(self):
        self.statements = []

    def execute(self, sql):
        import greenlet

        greenlet.getcurrent().parent.switch()
        self.statements.append(sql)


@NOT_UNDER_ASAN
def test_counts_waiting_in_greenlets_do_not_count_against_each_other():
    greenlet = pytest.importorskip("greenlet")
    host = Host()
    host.engine = SwitchingEngine()
    errors = []

    def count():
        try:
            gateways.CapReport.increment_transaction_counts(host, 17, "nmi", 2)
        except RecursionError as error:
            errors.append(error)

    waiting = [greenlet.greenlet(count) for _ in range(WAITING)]
    for one in waiting:
        one.switch()
    for one in waiting:
        one.switch()
    assert errors == []
    assert len(host.engine.statements) == WAITING and all(one.dead for one in waiting)


@NOT_UNDER_ASAN
def test_counts_through_sqlalchemys_asyncio_layer():
    concurrency = pytest.importorskip("sqlalchemy.util.concurrency")
    pytest.importorskip("greenlet")
    await_only = getattr(concurrency, "await_only", None) or concurrency.await_  # renamed in 2.1

    class AwaitingEngine:
        def __init__(self):
            self.statements = []

        def execute(self, sql):
            await_only(asyncio.sleep(0))
            self.statements.append(sql)

    host = Host()
    host.engine = AwaitingEngine()

    async def main():
        count = gateways.CapReport.increment_transaction_counts
        return await asyncio.gather(
            *(concurrency.greenlet_spawn(count, host, 17, "nmi", 2) for _ in range(WAITING)), return_exceptions=True
        )

    results = asyncio.run(main())
    assert [result for result in results if result is not None] == []
    assert len(host.engine.statements) == WAITING
