"""Memory and references stay flat: every method called many times over a null host."""

import datetime
import functools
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


def checked():
    """What each case calls: one method of each name (its first class's) and one constructor
    of each base, as the declaration lists them."""
    bases, names, chosen = set(), set(), []
    for method in METHODS:
        key = method.cls if method.name == "__init__" else method.name
        if method.name == "__init__" and getattr(gateways, method.cls).__bases__[0] not in bases:
            bases.add(getattr(gateways, method.cls).__bases__[0])
            chosen.append((f"{key}()", method))
        elif method.name != "__init__" and key not in names:
            names.add(key)
            chosen.append((key, method))
    return chosen


def calls(c, args):
    """{case: a call with the same fresh arguments each time}: every given parameter gets
    one, by its kind (s_date a date), so that a reference kept to any shows as growth."""
    crm, date, ids, mid = args
    by_kind = {"quoted": crm, "number": mid, "integer": mid, "number_list": ids, "truth": ids, "none": crm}
    by_kind.update(name=mid, columns=["step", "mid_id"])
    objects = {cls: c[cls](None) for cls in c}
    made = {}
    for case, method in checked():
        given = [date if p.name == "s_date" else by_kind[p.sql] for p in method.parameters]
        if method.name == "__init__":
            made[case] = functools.partial(c[method.cls], crm, *given)
        else:
            made[case] = functools.partial(getattr(objects[method.cls], method.name), *given)
    s = objects["GatewaySettings"]
    made["refused value"] = lambda: refused(lambda: s.cap_report("1' or '1'='1", date))
    made["wrong arguments"] = lambda: refused(lambda: s.cap_report())
    return made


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


NAMES = [case for case, _ in checked()] + ["refused value", "wrong arguments"]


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
