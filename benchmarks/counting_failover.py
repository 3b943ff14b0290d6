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
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "examples")]

import sample_data
from counting import Counting, cap_keys, counted, counters

import pgserver
from models.db import Database


def run(synchronous, seconds, threads):
    # commits wait for the local WAL write in both modes; synchronous ones also for the standby's
    with pgserver.ThrowawayPostgres(settings={"synchronous_commit": "on"}) as primary:
        engine = Database(primary.url).engine
        sample_data.load(engine)
        engine.dispose()
        primary.start_standby(synchronous=synchronous)
        keys = cap_keys(primary.url)[:8]
        before = counters(primary.url)
        counting = Counting(primary.url, keys, threads)
        counting.start()
        time.sleep(seconds)
        rate = counting.acknowledged() / seconds
        killed = time.monotonic()
        primary.kill()
        counting.url = primary.promote_standby()
        promoted = time.monotonic()
        while counting.moved_acknowledged_at is None:
            time.sleep(0.001)
        time.sleep(1)
        counting.stop()
        after = counters(counting.url)
        seen = counting.seen
        lost = sum(max(seen[key, "acknowledged"] - counted(before, after, key), 0) for key in keys)
        return rate, promoted - killed, counting.moved_acknowledged_at - killed, counting.totals(), lost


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
