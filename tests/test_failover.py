"""A server lost, no count lost: threads count through the module while the primary is
killed (SIGKILL to every process of it) and its synchronous standby is promoted. Each
call's outcome is recorded as acknowledged (it returned), failed (refused before anything
was sent) or unknown (the connection dropped mid-call); afterwards every acknowledged
count is in the counters, and the counters exceed the acknowledged ones by at most the
unknown ones. And a shard's standby takes over once the coordinator points at it."""

import collections
import itertools
import sys
import threading

import pgshards
import pytest
import sqlalchemy
from conftest import HOST

import gateways
import pgserver
from models.db import Database

sys.path.insert(0, str(HOST.parent / "examples"))
sys.path.insert(0, str(HOST.parent / "tools"))
import failover
import sample_data
import summary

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


@pytest.fixture
def primary():
    with pgserver.ThrowawayPostgres(settings={"synchronous_commit": "on"}) as server:
        engine = Database(server.url).engine
        sample_data.load(engine)
        engine.dispose()
        server.start_standby(synchronous=True)
        yield server


def test_no_acknowledged_count_is_lost_when_the_primary_is_killed(primary, scale):
    keys = _cap_keys(primary.url)[:4]
    before = counters(primary.url)
    target = {"url": primary.url}
    stop = threading.Event()
    seen: collections.Counter[tuple[tuple[int, int], str]] = collections.Counter()  # (key, outcome)
    lock = threading.Lock()

    def count(worker):
        url, db = None, None
        for n in itertools.count(worker):
            if stop.is_set():
                break
            if url != target["url"]:
                if db is not None:
                    db.dispose()
                url = target["url"]
                db = Database(url)
            key = keys[n % len(keys)]
            try:
                gateways.CapReport(db).increment_transaction_counts(key[0], "nmi", key[1])
                result = "acknowledged"
            except Exception as error:
                result = outcome(error)
            with lock:
                seen[key, result] += 1
        if db is not None:
            db.dispose()

    def until(acknowledged):  # progress, not time
        goal = sum(n for (_, result), n in seen.items() if result == "acknowledged") + acknowledged
        while sum(n for (_, result), n in seen.items() if result == "acknowledged") < goal:
            assert all(thread.is_alive() for thread in threads)
            stop.wait(0.01)

    threads = [threading.Thread(target=count, args=(worker,)) for worker in range(4)]
    for thread in threads:
        thread.start()
    try:
        until(50 * scale)
        primary.kill()
        target["url"] = failover_url = primary.promote_standby()
        until(50 * scale)
    finally:
        stop.set()
        for thread in threads:
            thread.join()

    after = counters(failover_url)
    taken = {key: counted(before, after, key) for key in keys}
    for (_, result), n in seen.items():
        summary.COUNTS[f"failover {result}"] += n
    summary.COUNTS["failover lost"] += sum(max(seen[key, "acknowledged"] - taken[key], 0) for key in keys)
    for key in keys:
        acknowledged, unknown = seen[key, "acknowledged"], seen[key, "unknown"]
        assert acknowledged <= taken[key] <= acknowledged + unknown, (key, dict(seen))


def _cap_keys(url):
    engine = sqlalchemy.create_engine(url)
    with engine.connect() as connection:
        keys = sorted(
            {(mid, step) for mid, step in connection.exec_driver_sql("select mid_id, step from processing.cap")}
        )
    engine.dispose()
    return keys


def test_a_shards_standby_takes_over_once_the_coordinator_points_at_it():
    with pgshards.ShardedPostgres({1: [1], 2: [2, 3]}) as installation:
        db = Database(installation.url)
        sample_data.load(db.engine)
        installation.analyze()
        answer = gateways.GatewaySettings(db).cap_report(1)
        shard = installation.shards[1]
        shard.start_standby()  # its base backup holds the rows loaded above
        shard.kill()
        db.dispose()  # the coordinator's sessions to the lost shard go with their clients
        failover.repoint(installation.url, "1", shard.promote_standby())
        db = Database(installation.url)
        again = gateways.GatewaySettings(db).cap_report(1)
        db.dispose()
    assert (
        again.sort_values("gateway_id")
        .reset_index(drop=True)
        .equals(answer.sort_values("gateway_id").reset_index(drop=True))
    )
