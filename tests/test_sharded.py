"""A sharded installation (harness/pgshards.py): the order tables partitioned by CRM over
postgres_fdw on two shard servers answer every method as one server does (the order
reports also when routed to the CRM's shard), the writers leave the shards alone, and
each order report is planned onto the one shard of its CRM."""

import itertools
import re
import subprocess
import sys

import host_answers
import pandas
import pgshards
import pytest
import sqlalchemy
from conftest import HOST

import gateways
import pgserver
from models.db import Database

sys.path.insert(0, str(HOST.parent / "examples"))
import sample_data

# CRM 1, the largest, alone on its shard.
CRMS_OF = {1: [1], 2: [2, 3]}
SHARD_OF = {crm: shard for shard, crms in CRMS_OF.items() for crm in crms}
ORDER_REPORTS = ["cap_report", "mtd_cap_report", "today_cap_report", "mtd_cascade_report"]


@pytest.fixture(scope="module")
def rows():
    return sample_data.generate()


@pytest.fixture(scope="module")
def sharded(rows):
    with pgshards.ShardedPostgres(CRMS_OF) as installation:
        db = Database(installation.url)
        sample_data.load(db.engine, rows)
        installation.analyze()
        yield installation, db
        db.dispose()


def table_digests(url):
    """Each order table's rows on one server, as a digest."""
    engine = sqlalchemy.create_engine(url)
    try:
        with engine.connect() as connection:
            return {
                table: connection.exec_driver_sql(
                    f"select count(*), md5(coalesce(string_agg(t::text, ',' order by t::text), '')) from {table} t"
                ).one()
                for table in pgshards.ORDER_TABLES
            }
    finally:
        engine.dispose()


def in_any_order(answer):
    """A frame's rows sorted: no statement orders its rows, and one server's order moves
    with its plan too."""
    if not isinstance(answer, pandas.DataFrame):
        return answer
    # By position: some frames have two columns of one name.
    order = sorted(range(len(answer)), key=lambda i: [str(value) for value in answer.iloc[i]])
    return answer.iloc[order].reset_index(drop=True)


def test_every_method_answers_as_on_one_server(sharded, rows, db, database_url):
    installation, coordinator = sharded
    with db.engine.begin() as connection:
        connection.exec_driver_sql(f"truncate {', '.join(sample_data.COLUMNS)}")
    sample_data.load(db.engine, rows)
    shards_before = {shard: table_digests(url) for shard, url in installation.shard_urls.items()}

    one = host_answers.answers(db, database_url)
    spread = host_answers.answers(coordinator, installation.url)

    assert [call for call, _ in spread] == [call for call, _ in one]
    for (call, mine), (_, theirs) in zip(one, spread):
        if isinstance(mine, pandas.DataFrame):
            pandas.testing.assert_frame_equal(in_any_order(theirs), in_any_order(mine), obj=str(call))
        else:
            assert theirs == mine, call
    for crm in SHARD_OF:  # every CRM, on the coordinator and routed to its shard
        shard = Database(installation.url_for(crm))
        for report in ORDER_REPORTS:
            mine = in_any_order(getattr(gateways.GatewaySettings(db), report)(crm))
            for where in (coordinator, shard):
                theirs = in_any_order(getattr(gateways.GatewaySettings(where), report)(crm))
                pandas.testing.assert_frame_equal(theirs, mine, obj=f"{report}({crm})")
        shard.dispose()
    # disable and increment_transaction_counts wrote the coordinator's tables only.
    assert {shard: table_digests(url) for shard, url in installation.shard_urls.items()} == shards_before


def statement_of(db, report, crm):
    sent = []
    listener = lambda conn, cursor, statement, *rest: sent.append(statement)  # noqa: E731
    sqlalchemy.event.listen(db.engine, "before_cursor_execute", listener)
    try:
        getattr(gateways.GatewaySettings(db), report)(crm)
    finally:
        sqlalchemy.event.remove(db.engine, "before_cursor_execute", listener)
    [statement] = [text for text in sent if "crm_global.orders" in text]
    return statement


@pytest.mark.parametrize("report", ORDER_REPORTS)
@pytest.mark.parametrize("crm", sorted(SHARD_OF))
def test_each_order_report_runs_on_its_crms_shard(sharded, report, crm):
    _, coordinator = sharded
    statement = statement_of(coordinator, report, crm)
    with coordinator.engine.connect() as connection:
        major = int(connection.exec_driver_sql("show server_version_num").scalar()) // 10000
        plan = "\n".join(
            line for (line,) in connection.exec_driver_sql("explain (verbose) " + statement.replace("%", "%%"))
        )
    assert set(re.findall(r"_shard_(\d+)\b", plan)) == {str(SHARD_OF[crm])}, plan
    remote = re.findall(r"Remote SQL: (.*)", plan)
    assert remote and all(f"crm_id = {crm}))" in sql for sql in remote), plan
    if report != "mtd_cascade_report":
        # The shard sums: one row per gateway comes back, not the CRM's orders.
        assert any("sum(" in sql and "GROUP BY" in sql for sql in remote), plan
    elif major >= 18:
        # The shard joins the month's retries to their orders.
        assert any("INNER JOIN crm_global.orders" in sql for sql in remote), plan


# 5,000 orders of CRM 1 written on its shard, and analysed there.
INSERTED = (
    "insert into crm_global.orders (order_id, crm_id, gateway_id, order_total, time_stamp) "
    "select 900000000 + g, 1, 1, 1, now() from generate_series(1, 5000) g; analyze crm_global.orders"
)


def test_stale_statistics_are_told_and_refreshed(sharded):
    installation, coordinator = sharded

    def stale():
        sql = "select coalesce(partition, parent)::text from crm_global.order_table_statistics where stale"
        with coordinator.engine.connect() as connection:
            return sorted(name for (name,) in connection.exec_driver_sql(sql))

    def on_shard(url, sql):  # the shard itself, as a load there and its autovacuum would
        engine = sqlalchemy.create_engine(url)
        with engine.begin() as connection:
            connection.exec_driver_sql(sql)
        engine.dispose()

    def analyze(only_stale):
        with coordinator.engine.begin() as connection:
            connection.exec_driver_sql(f"call crm_global.analyze_order_tables({only_stale})")

    for url in installation.shard_urls.values():  # each shard's own statistics, as its autovacuum keeps them
        on_shard(url, f"analyze {', '.join(pgshards.ORDER_TABLES)}")
    analyze(False)
    assert stale() == []
    on_shard(installation.shard_urls[1], INSERTED)
    try:
        assert stale() == ["crm_global.orders", "crm_global.orders_shard_1"]
        analyze(True)
        assert stale() == []
    finally:
        on_shard(installation.shard_urls[1], "delete from crm_global.orders where order_id > 900000000")
        analyze(False)


def test_a_running_installation_is_sharded_by_its_operators_command(rows, db, database_url):
    """tools/shard.py, run as an operator runs it, on one server loaded with the sample rows:
    every row of each CRM on its shard and none lost, and every method answering as one
    server does."""
    with db.engine.begin() as connection:
        connection.exec_driver_sql(f"truncate {', '.join(sample_data.COLUMNS)}")
    sample_data.load(db.engine, rows)
    one = host_answers.answers(db, database_url)
    with (
        pgserver.ThrowawayPostgres() as running,
        pgserver.ThrowawayPostgres(schema=None) as first,
        pgserver.ThrowawayPostgres(schema=None) as second,
    ):
        sample_data.load(sqlalchemy.create_engine(running.url), rows)
        before = {table: pgshards.sharding.digests(running.url, table) for table in pgshards.ORDER_TABLES}
        command = [sys.executable, str(HOST.parent / "tools" / "shard.py"), "--coordinator", running.url]
        command += ["--shard", f"1={first.url}", "--shard", f"2={second.url}", "--place", "1=1", "--place", "2=2,3"]
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stdout + done.stderr
        for table in pgshards.ORDER_TABLES:
            assert pgshards.sharding.digests(first.url, table) == [row for row in before[table] if row[0] == 1]
            assert pgshards.sharding.digests(second.url, table) == [row for row in before[table] if row[0] in (2, 3)]
        coordinator = Database(running.url)
        spread = host_answers.answers(coordinator, running.url)
        coordinator.dispose()
    for (call, mine), (_, theirs) in zip(one, spread, strict=True):
        if isinstance(mine, pandas.DataFrame):
            pandas.testing.assert_frame_equal(in_any_order(theirs), in_any_order(mine), obj=str(call))
        else:
            assert theirs == mine, call
