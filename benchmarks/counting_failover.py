"""Counting with a streaming standby, synchronous against asynchronous, and a failover:
prints a table; asserts nothing.

    PYTHONPATH=host:harness .venv/bin/python benchmarks/counting_failover.py [--seconds 10] [--threads 4]

For each mode a throwaway primary with the sample rows and a standby of it: threads call
increment_transaction_counts through the module for the given seconds (the rate), then
the primary is killed (SIGKILL to every process of it) while they go on, the standby is
promoted and the threads move to it. Each call is acknowledged (it returned), failed
(refused before anything was sent) or unknown (the connection dropped mid-call); the
counts acknowledged but missing from the promoted standby are lost. The failover time
runs from the kill to the first count acknowledged by the promoted standby. Every
server on this machine: the standby's acknowledgement costs a local round trip, not a
network's.
"""

import argparse
import collections
import itertools
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "examples"), str(ROOT / "tests")]

import sample_data
import sqlalchemy
from test_failover import counted, counters, outcome

import gateways
import pgserver
from models.db import Database


def run(synchronous, seconds, threads):
    # commits wait for the local WAL write in both modes; synchronous ones also for the standby's
    with pgserver.ThrowawayPostgres(settings={"synchronous_commit": "on"}) as primary:
        engine = Database(primary.url).engine
        sample_data.load(engine)
        engine.dispose()
        primary.start_standby(synchronous=synchronous)
        engine = sqlalchemy.create_engine(primary.url)
        with engine.connect() as connection:
            keys = sorted({(m, s) for m, s in connection.exec_driver_sql("select mid_id, step from processing.cap")})[
                :8
            ]
        engine.dispose()
        before = counters(primary.url)
        target = {"url": primary.url, "killed": None, "first": None}
        seen: collections.Counter[tuple[tuple[int, int], str]] = collections.Counter()
        lock = threading.Lock()
        stop = threading.Event()

        def count(worker):
            url, db = None, None
            for n in itertools.count(worker):
                if stop.is_set():
                    break
                if url != target["url"]:
                    if db is not None:
                        db.dispose()
                    url, db = target["url"], Database(target["url"])
                key = keys[n % len(keys)]
                try:
                    gateways.CapReport(db).increment_transaction_counts(key[0], "nmi", key[1])
                    result = "acknowledged"
                    if url != primary.url and target["first"] is None:
                        target["first"] = time.monotonic()
                except Exception as error:
                    result = outcome(error)
                with lock:
                    seen[key, result] += 1
            if db is not None:
                db.dispose()

        workers = [threading.Thread(target=count, args=(worker,)) for worker in range(threads)]
        for worker in workers:
            worker.start()
        time.sleep(seconds)
        with lock:
            rate = sum(n for (_, result), n in seen.items() if result == "acknowledged") / seconds
        killed = time.monotonic()
        primary.kill()
        target["url"] = primary.promote_standby()
        promoted = time.monotonic()
        while target["first"] is None:
            time.sleep(0.001)
        time.sleep(1)
        stop.set()
        for worker in workers:
            worker.join()
        after = counters(target["url"])
        totals: collections.Counter[str] = collections.Counter()
        for (_, result), n in seen.items():
            totals[result] += n
        lost = sum(max(seen[key, "acknowledged"] - counted(before, after, key), 0) for key in keys)
        return rate, promoted - killed, target["first"] - killed, totals, lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    print(f"{args.threads} threads counting, {args.seconds:.0f} s before the kill; {pgserver.server_version()}")
    header = ("standby", "counts/s", "promoted", "first ack", "acked", "failed", "unknown", "lost")
    print(f"{header[0]:<13} {header[1]:>9} {header[2]:>9} {header[3]:>10} " + " ".join(f"{h:>7}" for h in header[4:]))
    for synchronous in (False, True):
        rate, promoted, first, totals, lost = run(synchronous, args.seconds, args.threads)
        print(
            f"{'synchronous' if synchronous else 'asynchronous':<13} {rate:>9.0f} {promoted:>8.2f}s {first:>9.2f}s "
            f"{totals['acknowledged']:>7} {totals['failed']:>7} {totals['unknown']:>7} {lost:>7}"
        )


if __name__ == "__main__":
    main()
