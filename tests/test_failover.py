"""A server lost, no count lost: threads count through the module while the primary is
killed (SIGKILL to every process of it) and its synchronous standby is promoted. Each
call's outcome is recorded as acknowledged (it returned), failed (refused before anything
was sent) or unknown (the connection dropped mid-call); afterwards every acknowledged
count is in the counters, and the counters exceed the acknowledged ones by at most the
unknown ones. And a shard's standby takes over once the coordinator points at it."""

import sys

import pgshards
import pytest
import sqlalchemy
from conftest import HOST
from counting import Counting, cap_keys, counted, counters

import gateways
import pgserver
from models.db import Database

sys.path.insert(0, str(HOST.parent / "examples"))
sys.path.insert(0, str(HOST.parent / "tools"))
import failover
import sample_data
import summary


@pytest.fixture
def primary():
    with pgserver.ThrowawayPostgres(settings={"synchronous_commit": "on"}) as server:
        engine = Database(server.url).engine
        sample_data.load(engine)
        engine.dispose()
        server.start_standby(synchronous=True)
        yield server


def test_no_acknowledged_count_is_lost_when_the_primary_is_killed(primary, scale):
    keys = cap_keys(primary.url)[:4]
    before = counters(primary.url)
    counting = Counting(primary.url, keys)
    counting.start()
    try:
        counting.until(50 * scale)
        primary.kill()
        counting.url = failover_url = primary.promote_standby()
        counting.until(50 * scale)
    finally:
        counting.stop()

    after = counters(failover_url)
    taken = {key: counted(before, after, key) for key in keys}
    seen = counting.seen
    for result, n in counting.totals().items():
        summary.COUNTS[f"failover {result}"] += n
    summary.COUNTS["failover lost"] += sum(max(seen[key, "acknowledged"] - taken[key], 0) for key in keys)
    for key in keys:
        acknowledged, unknown = seen[key, "acknowledged"], seen[key, "unknown"]
        assert acknowledged <= taken[key] <= acknowledged + unknown, (key, dict(seen))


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
