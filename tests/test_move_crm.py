"""A CRM moved between shards while orders are written (tools/move_crm.py): nothing
acknowledged is lost or doubled, and nothing of the CRM is left behind."""

import itertools
import sys
import threading

import pgshards
import sqlalchemy
from conftest import HOST

import pgserver
from models.db import Database

sys.path.insert(0, str(HOST.parent / "examples"))
sys.path.insert(0, str(HOST.parent / "benchmarks"))
sys.path.insert(0, str(HOST.parent / "tools"))
import move_crm
import sample_data
import synthetic

sharding = pgshards.sharding


def test_a_crm_moves_to_another_shard_while_orders_are_written(scale):
    """tools/move_crm.py moves CRM 3 from shard 2 to shard 1 while two writers insert
    orders of CRMs 1 and 3 through the coordinator: every order acknowledged before,
    during and after is on CRM 3's new shard exactly once, and none is left on the old.
    The sample rows in make test; 1M orders under make stress."""
    logical = {"wal_level": "logical"}
    with (
        pgserver.ThrowawayPostgres() as coordinator,
        pgserver.ThrowawayPostgres(schema=None, settings=logical) as first,
        pgserver.ThrowawayPostgres(schema=None, settings=logical) as second,
    ):
        loading = Database(coordinator.url)
        if scale == 1:
            sample_data.load(loading.engine)
        else:
            synthetic.load(loading.engine, 1_000_000, 3)
        loading.dispose()
        shard_urls = {1: first.url, 2: second.url}
        sharding.shard(
            coordinator.url, {"1": first.url, "2": second.url}, {"1": [1], "2": [2, 3]}, out=lambda text: None
        )
        before = {table: sharding.digests(shard_urls[2], table) for table in pgshards.ORDER_TABLES}
        written: dict[int, list[int]] = {1: [], 3: []}
        stop = threading.Event()

        def writer(crm):
            db = Database(coordinator.url)
            for n in itertools.count():
                if stop.is_set():
                    break
                order_id = 800_000_000 + crm * 1_000_000 + n
                with db.engine.begin() as connection:
                    connection.exec_driver_sql(
                        "insert into crm_global.orders (order_id, crm_id, gateway_id, order_total, time_stamp) "
                        f"values ({order_id}, {crm}, 1, 1, now())"
                    )
                written[crm].append(order_id)  # acknowledged
            db.dispose()

        def until(count):  # progress, not time: both writers have this many more orders
            goal = {crm: len(ids) + count for crm, ids in written.items()}
            while any(len(written[crm]) < goal[crm] for crm in written):
                assert all(thread.is_alive() for thread in threads), "a writer failed"
                stop.wait(0.01)

        threads = [threading.Thread(target=writer, args=(crm,)) for crm in written]
        for thread in threads:
            thread.start()
        try:
            until(20 * scale)
            shards = {str(shard): url for shard, url in shard_urls.items()}
            move_crm.move(coordinator.url, shards, 3, "1", out=lambda text: None)
            until(20 * scale)
        finally:
            stop.set()
            for thread in threads:
                thread.join()

        def order_ids(url, crm):
            engine = sqlalchemy.create_engine(url)
            with engine.connect() as connection:
                sql = f"select order_id from crm_global.orders where crm_id = {crm} and order_id >= 800000000"
                found = sorted(order_id for (order_id,) in connection.exec_driver_sql(sql))
            engine.dispose()
            return found

        assert order_ids(shard_urls[1], 3) == written[3]
        assert order_ids(shard_urls[1], 1) == written[1]
        assert order_ids(coordinator.url, 3) == written[3]
        for table in pgshards.ORDER_TABLES:  # none left on the old shard; the rows nobody wrote, moved whole
            assert [row[0] for row in sharding.digests(shard_urls[2], table)] == [2]
            if table != "crm_global.orders":
                moved = [row for row in sharding.digests(shard_urls[1], table) if row[0] == 3]
                assert moved == [row for row in before[table] if row[0] == 3]
