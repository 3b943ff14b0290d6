"""The order reports on a sharded installation (harness/pgshards.py) against the same call
on the shard that holds the CRM; prints tables, asserts nothing. scale.py --shards N runs it.

A coordinator and N shards, each a throwaway PostgreSQL; the synthetic installation is
generated on them (each shard its CRMs' orders, the coordinator the small tables), then
vacuumed and analysed, the coordinator's foreign partitions included. Each order report
is timed on the coordinator and on its CRM's shard (which reads the settings rows from
the coordinator, through a foreign table) in alternating rounds, each side keeping its
best median. Then counting on the coordinator is timed with and without the
reports looping on it.
"""

import re
import time

import pgshards
import synthetic
from report_timing import COUNTERS, REPORTS, Statistics, cases, count_while_reporting, settle, time_call, vacuum_analyze
from tables import table

from models.db import Database


def crm_of(label):
    """The CRM an order case reads: every one takes it first."""
    found = re.search(r"\((\d+)", label)
    assert found, label
    return int(found.group(1))


def run(orders, crms, shards, runs, rounds, seconds, settings, version=None):
    crms_of = pgshards.placement(crms, shards)
    print(f"{shards} shards: " + "; ".join(f"shard {shard}: CRMs {crms}" for shard, crms in crms_of.items()))
    with pgshards.ShardedPostgres(crms_of, settings=settings, version=version) as sharded:
        coordinator = Database(sharded.url)
        on_shard = {shard: Database(url) for shard, url in sharded.shard_urls.items()}
        try:
            start = time.perf_counter()
            synthetic.load_sharded(
                coordinator.engine, {shard: db.engine for shard, db in on_shard.items()}, crms_of, orders, crms
            )
            loaded = time.perf_counter() - start
            for db in on_shard.values():
                settle(db)
            vacuum_analyze(coordinator)
            sharded.analyze()
            print(
                f"{orders:,} orders loaded across the shards in {loaded:.0f} s, vacuumed and analysed in "
                f"{time.perf_counter() - start - loaded:.0f} s",
                flush=True,
            )
            table(
                f"Each order report on the coordinator and on the shard holding its CRM ({orders:,} orders, "
                f"{crms} CRMs; median of {runs} calls end to end, best of {rounds} alternating rounds, ms)",
                ["call", "shard", "coordinator", "on the shard", "coordinator / shard"],
                compare(coordinator, on_shard, crms_of, crms, runs, rounds),
            )
            table(
                f"Counting on the coordinator while {' and '.join(REPORTS)} loop on CRM 1 there "
                f"({COUNTERS} threads counting, {len(REPORTS)} processes reporting, {seconds} s each)",
                ["reports", "counting", "increments/s", "reports/s", "reports failed"],
                counting(coordinator, sharded.url, seconds),
            )
        finally:
            coordinator.dispose()
            for db in on_shard.values():
                db.dispose()


def compare(coordinator, on_shard, crms_of, crms, runs, rounds):
    shard_of = {crm: shard for shard, listed in crms_of.items() for crm in listed}
    here = [case for case in cases(coordinator, crms) if case[2]]
    there = {shard: {label: call for label, call, _ in cases(db, crms)} for shard, db in on_shard.items()}
    best = {label: [float("inf"), float("inf")] for label, _, _ in here}
    stats = Statistics(coordinator.engine)
    for _ in range(rounds):
        for label, call, _ in here:
            shard = shard_of[crm_of(label)]
            for side, timed in enumerate((call, there[shard][label])):
                best[label][side] = min(best[label][side], time_call(timed, runs, stats)[0])
    return [
        [label, str(shard_of[crm_of(label)]), f"{a:.1f}", f"{b:.1f}", f"{a / b:.2f}"] for label, (a, b) in best.items()
    ]


def counting(coordinator, url, seconds):
    rows = []
    for place, reports in (("none", None), ("on the coordinator", url)):
        for spread in (False, True):
            rate, done, failed = count_while_reporting(coordinator, reports, spread, seconds)
            target = "spread MIDs" if spread else "one hot MID"
            shown = [f"{done:.1f}", str(failed)] if reports else ["", ""]
            rows.append([place, target, f"{rate:.0f}", *shown])
    return rows
