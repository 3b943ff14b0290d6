"""Memory and references stay flat: every method called many times over a null host."""

import datetime
import gc
import os
import sys
import tracemalloc

import pytest
import summary
from methods import METHODS
from null_host import PANDAS, NullBase, subclasses

import gateways

PAGE = os.sysconf("SC_PAGE_SIZE")


def classes():
    """The six classes over the null host; their constructors reach the null base through
    the rebound module-level base names."""
    return subclasses(gateways)


def calls(c, args):
    crm, date, ids, mid = args
    s, n, st, cap = c["GatewaySettings"](None), c["GatewayNames"](None), c["GatewaySteps"](None), c["CapReport"](None)
    return {
        "GatewaySettings()": lambda: c["GatewaySettings"](crm, mid),
        "TrailingCapReport()": lambda: c["TrailingCapReport"](crm),
        "disable": lambda: s.disable(crm, ids),
        "get_first_dom": s.get_first_dom,
        "get_get_tomorrow": s.get_get_tomorrow,
        "cap_report": lambda: s.cap_report(crm, date),
        "mtd_cap_report": lambda: s.mtd_cap_report(crm),
        "today_cap_report": lambda: s.today_cap_report(crm),
        "cap_limits": lambda: s.cap_limits(crm),
        "mtd_cascade_report": lambda: s.mtd_cascade_report(crm),
        "get_exploded": s.get_exploded,
        "gateway_corp_list": lambda: n.gateway_corp_list(mid),
        "update_lists": lambda: n.update_lists(crm),
        "next_app_step_id": st.next_app_step_id,
        "get_no_cvv_required": lambda: st.get_no_cvv_required(crm, ["step", "mid_id"]),
        "get_mid_numbers_by_mid_id": lambda: st.get_mid_numbers_by_mid_id(mid, crm),
        "get_mid_numbers_by_gateway_id": lambda: st.get_mid_numbers_by_gateway_id(mid, crm),
        "increment_transaction_counts": lambda: cap.increment_transaction_counts(mid, crm, mid, ids),
        "get_alert_level": cap.get_alert_level,
        "get_gateway_cap_model": lambda: cap.get_gateway_cap_model(crm),
        "refused value": lambda: refused(lambda: s.cap_report("1' or '1'='1", date)),
        "wrong arguments": lambda: refused(lambda: s.cap_report()),
    }


def refused(call):
    try:
        call()
    except (ValueError, TypeError):
        return
    raise AssertionError("not refused")


def fresh_arguments():
    return "".join(["12", "34"]), datetime.date(2024, 5, 1), [3, 7], int("1234567")


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


@pytest.fixture(autouse=True)
def null_host(monkeypatch):
    monkeypatch.setattr(gateways, "pd", PANDAS)
    monkeypatch.setattr(gateways, "ClientStructure", NullBase)
    monkeypatch.setattr(gateways, "Db", NullBase)


NAMES = [
    "GatewaySettings()",
    "TrailingCapReport()",
    "disable",
    "get_first_dom",
    "get_get_tomorrow",
    "cap_report",
    "mtd_cap_report",
    "today_cap_report",
    "cap_limits",
    "mtd_cascade_report",
    "get_exploded",
    "gateway_corp_list",
    "update_lists",
    "next_app_step_id",
    "get_no_cvv_required",
    "get_mid_numbers_by_mid_id",
    "get_mid_numbers_by_gateway_id",
    "increment_transaction_counts",
    "get_alert_level",
    "get_gateway_cap_model",
    "refused value",
    "wrong arguments",
]


def test_every_method_is_checked():
    assert sorted(calls(classes(), fresh_arguments())) == sorted(NAMES)
    constructors = {f"{method.cls}()" for method in METHODS if method.name == "__init__"}
    # one constructor of each kind of base: the client classes' and the cap classes'
    assert {name for name in NAMES if name.endswith("()")} <= constructors
    assert {method.name for method in METHODS if method.name != "__init__"} <= set(NAMES)


@pytest.mark.skipif(
    os.environ.get("GATEWAYS_SANITIZED") == "1",
    reason="AddressSanitizer keeps freed memory in quarantine; the plain build measures growth",
)
@pytest.mark.parametrize("name", NAMES)
def test_memory_stays_flat(name, scale):
    call = calls(classes(), fresh_arguments())[name]
    count = 10_000 * scale
    tracemalloc.start()
    for _ in range(2_000):
        call()

    def window():
        gc.collect()
        before = tracemalloc.get_traced_memory()[0], sys.getallocatedblocks(), rss()
        for _ in range(count // 2):
            call()
        gc.collect()
        after = tracemalloc.get_traced_memory()[0], sys.getallocatedblocks(), rss()
        return [a - b for a, b in zip(after, before)]

    # A leak grows in every window; a one-off (a cache filled, an interpreter table
    # rebuilt and so newly traced, a dict resized) in some of them only: two windows let
    # one such run over the block bound in both (111 blocks once in four runs); the
    # least of three is the steady growth. The bounds stay what a real leak crosses.
    traced, blocks, resident = (min(values) for values in zip(window(), window(), window()))
    tracemalloc.stop()
    summary.LEAKS.append((name, count, traced, resident))
    # One small object kept per call would show as a block and at least 32 bytes a call;
    # the block bound catches one kept every 50 calls.
    calls_made = count // 2
    assert blocks < calls_made // 50, f"{blocks} more blocks in {calls_made} calls"
    assert traced < 8 * calls_made, f"{traced} more bytes traced in {calls_made} calls"
    assert resident < 128 * calls_made, f"{resident} more bytes of RSS in {calls_made} calls"


@pytest.mark.parametrize("name", NAMES)
def test_argument_references_unchanged(name):
    arguments = fresh_arguments()
    call = calls(classes(), arguments)[name]
    call()
    before = [sys.getrefcount(argument) for argument in arguments]
    for _ in range(1_000):
        call()
    assert [sys.getrefcount(argument) for argument in arguments] == before


def test_defaults_references_unchanged():
    defaults = [
        (function.__defaults__ or ())[0]
        for function in (gateways.GatewaySettings.cap_report, gateways.GatewaySteps.__init__)
    ]
    s = classes()["GatewaySettings"](None)
    before = [sys.getrefcount(value) for value in defaults]
    for _ in range(1_000):
        s.cap_report(1)
    assert [sys.getrefcount(value) for value in defaults] == before


def test_schema_and_table_sharing_a_bucket_both_stay_accepted():
    # The accepted-name table holds each name that passed by its address; an object's two
    # names landing in one bucket must not push each other out, or both are read again on
    # every call for as long as the object lives.
    names = ["".join(["name_", str(i)]) for i in range(64)]
    by_bucket: dict = {}
    for name in names:
        by_bucket.setdefault((id(name) >> 4) % 16, []).append(name)
    schema, table = next(pair for pair in by_bucket.values() if len(pair) >= 2)[:2]
    cap = classes()["CapReport"](None)
    cap.schema, cap.table = schema, table
    before = sys.getrefcount(schema), sys.getrefcount(table)
    cap.increment_transaction_counts(1, "nmi", 1)
    cap.increment_transaction_counts(1, "nmi", 1)
    assert (sys.getrefcount(schema), sys.getrefcount(table)) == (before[0] + 1, before[1] + 1)
