"""Threads counting through the module while the server under them may be lost, each
call's outcome recorded: the failover test and its benchmark share it.

    counting = Counting(url, keys)    # keys: [(mid_id, step), ...]
    counting.start(); ...; counting.url = promoted_url; ...; counting.stop()
    counting.seen[(mid, step), "acknowledged"]

An outcome is acknowledged (the call returned), failed (refused before anything was sent:
no connection, or a server still read-only) or unknown (the connection dropped mid-call).
"""

import collections
import itertools
import threading
import time

import sqlalchemy

import pgserver

# What says a call was refused before its statement went out: no connection was made.
NOT_SENT = ("could not connect", "connection refused", "no such file or directory", "is not accepting connections")
# Writes refused by a server that is still a standby change nothing either.
READ_ONLY = "25006"


def outcome(error):
    text = str(error).lower()
    if pgserver.sqlstate(error) == READ_ONLY or any(words in text for words in NOT_SENT):
        return "failed"
    return "unknown"


def counters(url):
    """used_dtc of every cap row: {(mid_id, step, processor): count}."""
    engine = sqlalchemy.create_engine(url)
    with engine.connect() as connection:
        rows = connection.exec_driver_sql("select mid_id, step, processor, used_dtc from processing.cap")
        found = {(mid, step, processor): used for mid, step, processor, used in rows}
    engine.dispose()
    return found


def counted(before, after, key):
    """The counts a MID and step took: the same on each of its processors' rows."""
    deltas = {after[row] - before[row] for row in before if row[:2] == key}
    assert len(deltas) == 1, f"{key}: a count reached some processors' rows only"
    return deltas.pop()


def cap_keys(url):
    """Every (mid_id, step) with a cap row, in order."""
    return sorted({row[:2] for row in counters(url)})


class Counting:
    """``threads`` threads calling increment_transaction_counts over ``keys`` in turn,
    through the host's database object for ``url``; setting ``url`` moves them there."""

    def __init__(self, url, keys, threads=4):
        self.url = self.first_url = url
        self.keys = keys
        self.seen: collections.Counter[tuple[tuple[int, int], str]] = collections.Counter()
        self.moved_acknowledged_at = None  # when a count was first acknowledged at another url
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._count, args=(worker,)) for worker in range(threads)]

    def start(self):
        for thread in self._threads:
            thread.start()

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join()

    def acknowledged(self):
        with self._lock:
            return sum(n for (_, result), n in self.seen.items() if result == "acknowledged")

    def totals(self):
        with self._lock:
            totals: collections.Counter[str] = collections.Counter()
            for (_, result), n in self.seen.items():
                totals[result] += n
            return totals

    def until(self, more):
        """Waits until ``more`` counts more are acknowledged: progress, not time."""
        goal = self.acknowledged() + more
        while self.acknowledged() < goal:
            assert all(thread.is_alive() for thread in self._threads), "a counting thread ended"
            self._stop.wait(0.01)

    def _count(self, worker):
        import gateways
        from models.db import Database

        url, db = None, None
        for n in itertools.count(worker):
            if self._stop.is_set():
                break
            if url != self.url:
                if db is not None:
                    db.dispose()
                url, db = self.url, Database(self.url)
            key = self.keys[n % len(self.keys)]
            try:
                gateways.CapReport(db).increment_transaction_counts(key[0], "nmi", key[1])
                result = "acknowledged"
                if url != self.first_url and self.moved_acknowledged_at is None:
                    self.moved_acknowledged_at = time.monotonic()
            except Exception as error:
                result = outcome(error)
            with self._lock:
                self.seen[key, result] += 1
        if db is not None:
            db.dispose()
