"""Moves one CRM's orders from its shard to another while the installation runs.

    python tools/move_crm.py --coordinator URL --shard 1=URL --shard 2=URL --crm 3 --to 1

The installation is one that tools/shard.py laid out; ``--shard`` names the URLs of the
CRM's shard and of the one it moves to (a role that may publish there and subscribe
here: the servers' owner). The source shard runs with ``wal_level = logical``. Each
step printed:

1. the source publishes the CRM's rows of the three order tables (a row filter on
   crm_id); ``processing_actions``, whose key is ``action_id`` alone, is given
   ``REPLICA IDENTITY FULL`` meanwhile, as a filtered publication otherwise makes every
   update and delete of that table fail, for every CRM;
2. the target subscribes, copies the rows, and follows the writes that go on through
   the coordinator;
3. the cut-over, in one transaction on the coordinator that holds the order tables'
   writes (of every CRM: PostgreSQL cannot hold one CRM's alone; reads go on): the
   target catches up with the source, the subscription is dropped (before anything is
   deleted at the source, or the deletes would follow), the placement row changes and
   the two shards' partitions are made again from the placement (a partition's list
   cannot be changed in place);
4. the source deletes the CRM's rows and drops its publication, the replica identity goes
   back, and both shards and the coordinator's statistics are refreshed.

Before the cut-over commits, nothing has changed for the installation: a failure leaves
the placement as it was, and the target's copy is dropped.
"""

import argparse
import sys
import time

import sqlalchemy
from shard import ORDER_TABLES, literal, partitions_statement, plain, run

CATCH_UP_SECONDS = 60


def conninfo(url):
    """libpq's connection string for a subscription to the server at ``url``."""
    parsed = sqlalchemy.engine.make_url(url)
    values = {
        "host": parsed.host or parsed.query.get("host"),
        "port": parsed.port,
        "dbname": parsed.database,
        "user": parsed.username,
        "password": parsed.password,
    }
    quoted = {key: str(value).replace("\\", "\\\\").replace("'", "\\'") for key, value in values.items() if value}
    return " ".join(f"{key}='{value}'" for key, value in quoted.items())


def placement_of(coordinator_url):
    return {crm: shard for crm, shard in run(coordinator_url, "select crm_id, shard from crm_global.crm_placement")}


def move(coordinator_url, shard_urls, crm, to, out=print):
    """Returns the seconds the cut-over held the coordinator's order writes."""
    crm = int(crm)
    placement = placement_of(coordinator_url)
    source = placement.get(crm)
    target = plain(f"shard_{to}", "a shard's name")
    if source is None:
        raise SystemExit(f"move: CRM {crm} is placed on no shard")
    if source == target:
        raise SystemExit(f"move: CRM {crm} is on {target} already")
    source_url, target_url = shard_urls[source.removeprefix("shard_")], shard_urls[str(to)]
    if run(source_url, "show wal_level")[0][0] != "logical":
        raise SystemExit(f"move: {source} runs with wal_level below logical; set it and restart that server")
    for table in ORDER_TABLES:
        if run(target_url, f"select exists (select from {table} where crm_id = {crm})")[0][0]:
            raise SystemExit(f"move: {target} holds rows of CRM {crm} in {table} already")
    name = f"move_crm_{crm}"

    out(f"move: {source} publishes CRM {crm}'s rows")
    filtered = ", ".join(f"{table} where (crm_id = {crm})" for table in ORDER_TABLES)
    run(
        source_url,
        "alter table processing.processing_actions replica identity full",
        f"create publication {name} for table {filtered}",
    )
    held = None
    try:
        out(f"move: {target} subscribes and copies them")
        run(
            target_url,
            f"create subscription {name} connection {literal(conninfo(source_url))} publication {name}",
            autocommit=True,
        )
        wait(
            target_url,
            f"select bool_and(srsubstate = 'r') from pg_subscription_rel r "
            f"join pg_subscription s on s.oid = r.srsubid where s.subname = '{name}'",
            "the copy",
        )
        out("move: the cut-over")
        held = cut_over(coordinator_url, source_url, target_url, crm, source, target, name)
    except BaseException:
        run(target_url, f"drop subscription if exists {name}", autocommit=True)
        if held is None:  # the placement never changed: the target's copy goes
            for table in ORDER_TABLES:
                run(target_url, f"delete from {table} where crm_id = {crm}")
        raise
    finally:
        run(
            source_url,
            f"drop publication if exists {name}",
            "alter table processing.processing_actions replica identity default",
        )
    out(f"move: {source} deletes CRM {crm}'s rows; statistics refreshed")
    for table in ORDER_TABLES:
        run(source_url, f"delete from {table} where crm_id = {crm}")
    for url in (source_url, target_url):
        run(url, f"vacuum (analyze) {', '.join(ORDER_TABLES)}", autocommit=True)
    run(coordinator_url, "call crm_global.analyze_order_tables()", autocommit=True)
    out(f"move: CRM {crm} is on {target}; the coordinator's order writes waited {held:.2f} s")
    return held


def cut_over(coordinator_url, source_url, target_url, crm, source, target, name):
    engine = sqlalchemy.create_engine(coordinator_url, execution_options={"no_parameters": True})
    try:
        with engine.begin() as connection:
            connection.exec_driver_sql(f"lock table {', '.join(ORDER_TABLES)} in exclusive mode")
            started = time.monotonic()
            # Every write the coordinator acknowledged for the CRM is in the source's WAL
            # up to here; the target has it once its slot has confirmed that far.
            lsn = run(source_url, "select pg_current_wal_lsn()")[0][0]
            wait(
                source_url,
                f"select confirmed_flush_lsn >= '{lsn}' from pg_replication_slots where slot_name = '{name}'",
                "the target to catch up",
            )
            run(target_url, f"drop subscription {name}", autocommit=True)
            connection.exec_driver_sql(
                f"update crm_global.crm_placement set shard = {literal(target)} where crm_id = {crm}"
            )
            for table in ORDER_TABLES:
                schema, table_name = table.split(".")
                for shard in (source, target):
                    partition = f"{schema}.{table_name}_{shard}"
                    if connection.exec_driver_sql(f"select to_regclass('{partition}')").scalar() is not None:
                        connection.exec_driver_sql(f"alter table {table} detach partition {partition}")
                        connection.exec_driver_sql(f"drop foreign table {partition}")
                connection.exec_driver_sql(partitions_statement(table, table, (source, target)))
            return time.monotonic() - started
    finally:
        engine.dispose()


def wait(url, sql, what):
    """Polls ``sql`` on one connection, outside a transaction, until it is true."""
    deadline = time.monotonic() + CATCH_UP_SECONDS
    engine = sqlalchemy.create_engine(url).execution_options(isolation_level="AUTOCOMMIT")
    try:
        with engine.connect() as connection:
            while not connection.exec_driver_sql(sql).scalar():
                if time.monotonic() > deadline:
                    raise SystemExit(f"move: waited {CATCH_UP_SECONDS} s for {what}; nothing was changed")
                time.sleep(0.05)
    finally:
        engine.dispose()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python tools/move_crm.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--coordinator", required=True, help="SQLAlchemy URL of the coordinator")
    parser.add_argument("--shard", action="append", required=True, help="NAME=URL of the source and target shards")
    parser.add_argument("--crm", type=int, required=True)
    parser.add_argument("--to", required=True, help="the name of the shard the CRM moves to")
    args = parser.parse_args(argv)
    move(args.coordinator, dict(value.split("=", 1) for value in args.shard), args.crm, args.to)
    return 0


if __name__ == "__main__":
    sys.exit(main())
