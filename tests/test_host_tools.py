"""The host's tools and runtimes see the methods as the Python methods they replace:
mock's autospec, profilers, coverage, greenlets and SQLAlchemy's asyncio layer."""

import asyncio
import cProfile
import os
import pstats
import subprocess
import sys
import traceback
from unittest import mock

import pytest
from frame_support import MODULE_DIR
from methods import METHODS
from recording import Host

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
