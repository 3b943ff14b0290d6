"""Turns a running single-server installation of the reference schema into a coordinator
and shards: the order tables split by CRM over postgres_fdw, every row kept.

    python tools/shard.py --coordinator URL --shard 1=URL --shard 2=URL \\
        --place 1=1 --place 2=2,3 [--password-file FILE]

The coordinator is the running installation; each shard a database reachable from it
(empty, or with the reference schema and no order rows). ``--place SHARD=CRM,...`` puts
every CRM the order tables hold on a shard (a CRM left out is refused: its rows would
have nowhere to go). What it does, each step printed:

1. each shard: the reference schema where missing; its small tables (settings, names,
   steps, caps) replaced by foreign tables of the coordinator's, so nothing keeps a stale
   copy; a view of its tables' sizes for the coordinator's statistics check;
2. the roles across servers, each with only what it needs: on each shard
   ``gateways_shard_reader`` (reads the order tables) and ``gateways_shard_writer``
   (also writes them), on the coordinator ``gateways_coordinator_reader`` (reads the small
   tables, for a call sent to a shard); user mappings with passwords: every coordinator
   role reads through the reader, the role running this command (and any ``--writer``)
   writes through the writer;
3. the coordinator, in one transaction that holds the order tables' writes (reads go
   on): ``crm_global.crm_placement`` from ``--place``, each order table recreated
   partitioned by LIST (crm_id) with one foreign partition per shard made from the
   placement, its rows copied there, counted and digested per CRM on both sides (the
   transaction ends unchanged on any difference), its serial's sequence and its grants
   moved, the old table dropped; then the statistics view and refresh;
4. each shard's copied rows vacuumed and analysed, the coordinator's settings for the
   order reports set on its database, and its statistics of the partitions taken.

Each role's password comes from ``--password-file`` (``ROLE=PASSWORD`` lines) or is
generated; it is set on the role and kept only in the user mappings. The shards must ask for them (pg_hba
``scram-sha-256``), as postgres_fdw refuses a non-superuser a server that does not.
"""

import argparse
import re
import secrets
import sys
import time
from pathlib import Path

import sqlalchemy

ROOT = Path(__file__).resolve().parent.parent
SCHEMA = ROOT / "host" / "schema.sql"
ORDER_TABLES = ("crm_global.orders", "augmented_data.order_cycles", "processing.processing_actions")
SMALL_TABLES = (
    "ui_54407332_clients.gateway_settings",
    "ui_54407332_clients.gateways",
    "ui_54407332_clients.steps",
    "processing.cap",
    "processing.cap_cc_type",
    "processing.trailing_cap",
)
# The settings the order reports want, each explained in docs/operating.md.
COORDINATOR_SETTINGS = {"enable_partitionwise_aggregate": "on", "enable_partitionwise_join": "on"}
SHARD_SESSION_OPTIONS = "-c cursor_tuple_fraction=1"
FETCH_SIZE = 10000
BATCH_SIZE = 1000  # rows a trip when the coordinator inserts into a shard
# The reference schema's grants, which the shards' foreign tables take again.
GRANTS = re.findall(r"^grant .*?(?=;)", SCHEMA.read_text(), re.MULTILINE | re.DOTALL)
READER, WRITER, COORDINATOR_READER = "gateways_shard_reader", "gateways_shard_writer", "gateways_coordinator_reader"


def say(text):
    print(f"shard: {text}", flush=True)


def connect_options(url):
    """postgres_fdw's host, port and dbname for a SQLAlchemy URL (a socket folder as host)."""
    url = sqlalchemy.engine.make_url(url)
    host = url.host or url.query.get("host")
    options = {"host": host, "port": str(url.port) if url.port else None, "dbname": url.database}
    return ", ".join(f"{name} {literal(value)}" for name, value in options.items() if value)


def run(url, *statements, autocommit=False):
    """Each statement on the database at ``url``, as written; the last one's rows."""
    engine = sqlalchemy.create_engine(url, execution_options={"no_parameters": True})
    if autocommit:
        engine = engine.execution_options(isolation_level="AUTOCOMMIT")
    try:
        with engine.begin() as connection:  # one transaction, committed at the end
            rows = None
            for statement in statements:
                result = connection.exec_driver_sql(statement)
                rows = result.all() if result.returns_rows else None
            return rows
    finally:
        engine.dispose()


def literal(text):
    """``text`` between single quotes, its own quotes doubled."""
    return "'" + str(text).replace("'", "''") + "'"


def plain(name, what):
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
        raise SystemExit(f"shard: {what} must be a plain name, not {name!r}")
    return name


def passwords(given=None):
    """Each cross-server role's password: as given ({role: password}), else generated."""
    return {role: (given or {}).get(role) or secrets.token_urlsafe(24) for role in (READER, WRITER, COORDINATOR_READER)}


def ensure_role(name, password, grants=()):
    return [
        f"""do $$ begin
            if not exists (select from pg_roles where rolname = '{name}') then create role {name} login; end if;
        end $$""",
        f"alter role {name} login password {literal(password)}",
        *grants,
    ]


def shard_statements(coordinator_url, password):
    """``password``: {role: password} of the cross-server roles."""
    """A shard's statements, once its order tables exist and are empty."""
    schemas = sorted({table.split(".")[0] for table in ORDER_TABLES})
    rights = [f"grant usage on schema {', '.join(schemas)} to {READER}, {WRITER}"]
    rights += [f"grant select on {', '.join(ORDER_TABLES)} to {READER}"]
    rights += [f"grant select, insert, update, delete on {', '.join(ORDER_TABLES)} to {WRITER}"]
    rights += [f"grant usage on sequence processing.processing_actions_action_id_seq to {WRITER}"]
    statements = [
        *ensure_role(READER, password[READER]),
        *ensure_role(WRITER, password[WRITER]),
        *rights,
        f"drop table if exists {', '.join(SMALL_TABLES)}",
        "create extension if not exists postgres_fdw",
        "drop server if exists coordinator cascade",
        f"create server coordinator foreign data wrapper postgres_fdw options ({connect_options(coordinator_url)})",
        # a call sent to the shard reads the small tables as the coordinator's reader
        f"create user mapping for public server coordinator "
        f"options (user '{COORDINATOR_READER}', password {literal(password[COORDINATOR_READER])})",
    ]
    for schema in sorted({table.split(".")[0] for table in SMALL_TABLES}):
        names = [table.split(".")[1] for table in SMALL_TABLES if table.startswith(schema + ".")]
        statements.append(
            f"import foreign schema {schema} limit to ({', '.join(names)}) from server coordinator into {schema}"
        )
    statements += GRANTS  # the schema's, again, for the small tables now foreign
    statements += [
        # What the coordinator reads to tell whether its statistics of this shard's tables
        # lag the shard's own (crm_global.order_table_statistics there).
        "create or replace view crm_global.table_rows as "
        "select n.nspname as schemaname, c.relname, c.reltuples::bigint as rows "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relkind = 'r'",
        f"grant select on crm_global.table_rows to {READER}, {WRITER}",
    ]
    return statements


def servers_statements(shard_urls, password, writers):
    statements = ["create extension if not exists postgres_fdw"]
    for shard, url in shard_urls.items():
        statements += [
            f"create server shard_{shard} foreign data wrapper postgres_fdw options ({connect_options(url)}, "
            f"options '{SHARD_SESSION_OPTIONS}', fetch_size '{FETCH_SIZE}', batch_size '{BATCH_SIZE}')",
            f"create user mapping for public server shard_{shard} "
            f"options (user '{READER}', password {literal(password[READER])})",
        ]
        for role in ("current_user", *writers):
            statements.append(
                f"create user mapping for {role} server shard_{shard} "
                f"options (user '{WRITER}', password {literal(password[WRITER])})"
            )
    return statements


def placement_statements(placement):
    rows = ", ".join(f"({crm}, 'shard_{shard}')" for shard, crms in placement.items() for crm in crms)
    return [
        "create table crm_global.crm_placement (crm_id integer primary key, shard name not null)",
        f"insert into crm_global.crm_placement values {rows}",
        "grant select on crm_global.crm_placement to gateways_reporting",
    ]


def partitioned_statements(table):
    """``table`` recreated as ``<name>_sharded``, partitioned, its partitions made from
    the placement."""
    schema, name = table.split(".")
    return [
        f"create table {schema}.{name}_sharded (like {table} including defaults) partition by list (crm_id)",
        partitions_statement(table, f"{schema}.{name}_sharded"),
    ]


def partitions_statement(table, parent, shards=None):
    """The foreign partitions of ``parent`` (for the order table ``table``), one for each
    shard of the placement (of ``shards`` alone when given), listing its CRMs; named
    ``<table>_<shard>``."""
    schema, name = table.split(".")
    # the cascade report's join, shipped to the shard from PostgreSQL 18 on, wants the
    # shard's own estimates of the cycles
    remote_estimate = ", use_remote_estimate ''true''" if table == "augmented_data.order_cycles" else ""
    only = f"where shard in ({', '.join(literal(shard) for shard in shards)})" if shards else ""
    return f"""do $$ declare p record; begin
        for p in select shard, string_agg(crm_id::text, ', ' order by crm_id) crms
                 from crm_global.crm_placement {only} group by shard order by shard
        loop
            execute format('create foreign table {schema}.%I partition of {parent} '
                           'for values in (%s) server %I options (schema_name %L, table_name %L{remote_estimate})',
                           '{name}_' || p.shard, p.crms, p.shard, '{schema}', '{name}');
        end loop; end $$"""


def digest(table):
    """Per CRM: the rows, and the sum of their texts' 64-bit hashes."""
    return (
        f"select crm_id, count(*), sum(hashtextextended(t::text, 0)::numeric) from {table} t "
        "group by crm_id order by crm_id"
    )


def digests(url, table):
    """``digest(table)``'s rows on the database at ``url``."""
    return [tuple(row) for row in run(url, digest(table))]


def swap_statements(table):
    schema, name = table.split(".")
    return [
        # A serial key's sequence belongs to the table it came with: it moves to the new
        # one, which numbers the rows inserted through the coordinator.
        f"""do $$ declare c record; begin
            for c in select attname, pg_get_serial_sequence('{table}', attname) seq
                     from pg_attribute where attrelid = '{table}'::regclass and attnum > 0 and not attisdropped
            loop
                if c.seq is not null then
                    execute format('alter sequence %s owned by {schema}.{name}_sharded.%I', c.seq, c.attname);
                end if;
            end loop; end $$""",
        f"drop table {table}",
        f"alter table {schema}.{name}_sharded rename to {name}",
        f"grant select on {table} to gateways_reporting",
    ]


def statistics_statements():
    """What tells, and what refreshes, the coordinator's statistics of the order tables
    (docs/operating.md, "Statistics kept fresh")."""
    parents = ", ".join(f"'{table}'::regclass" for table in ORDER_TABLES)
    return [
        f"""create or replace view crm_global.order_table_statistics as
        with partitions as (
            select i.inhparent::regclass as parent, c.oid::regclass as partition, c.reltuples,
                   s.srvname as server,
                   (select substr(o, 13) from unnest(f.ftoptions) o where o like 'schema_name=%') as remote_schema,
                   (select substr(o, 12) from unnest(f.ftoptions) o where o like 'table_name=%') as remote_table
            from pg_inherits i
            join pg_class c on c.oid = i.inhrelid
            join pg_foreign_table f on f.ftrelid = c.oid
            join pg_foreign_server s on s.oid = f.ftserver
            where i.inhparent in ({parents})),
        sized as (
            select p.*, crm_global.shard_rows(p.server, p.remote_schema, p.remote_table) as shard_rows
            from partitions p),
        rows as (
            select parent, partition, reltuples::bigint as planner_rows, shard_rows from sized
            union all
            select s.parent, null, c.reltuples::bigint, sum(s.shard_rows)::bigint
            from sized s join pg_class c on c.oid = s.parent
            group by s.parent, c.reltuples)
        select parent, partition, planner_rows, shard_rows,
               coalesce(planner_rows < 0 or abs(planner_rows - shard_rows) > greatest(shard_rows / 10, 1000),
                        false) as stale
        from rows""",
        """create or replace procedure crm_global.analyze_order_tables(only_stale boolean default false)
        language plpgsql as $$
        declare
            stale record;
        begin
            for stale in
                select distinct coalesce(partition, parent) as relation, partition is null as is_parent
                from crm_global.order_table_statistics s
                where not only_stale or s.stale
                   or (partition is null and exists (
                       select from crm_global.order_table_statistics t where t.parent = s.parent and t.stale))
                order by is_parent  -- the partitions first, then their parents
            loop
                execute format('analyze %s', stale.relation);
            end loop;
        end $$""",
    ]


def shard_rows_function(shards):
    """``crm_global.shard_rows(server, schema, table)``: the rows a shard's own statistics
    count for one of its tables (null where it never analysed it), through a foreign
    table of each shard's ``crm_global.table_rows``."""
    statements = []
    branches = []
    for shard in shards:
        statements.append(
            f"create foreign table crm_global.table_rows_shard_{shard} (schemaname name, relname name, rows bigint) "
            f"server shard_{shard} options (schema_name 'crm_global', table_name 'table_rows')"
        )
        branches.append(
            f"select rows from crm_global.table_rows_shard_{shard} "
            f"where server = 'shard_{shard}' and schemaname = schema and relname = name"
        )
    union = " union all ".join(branches)
    statements.append(
        "create or replace function crm_global.shard_rows(server name, schema text, name text) returns bigint "
        f"language sql stable as $$ select nullif(greatest(rows, -1), -1) from ({union}) r limit 1 $$"
    )
    return statements


def parse_place(values):
    placement = {}
    for value in values:
        shard, _, crms = value.partition("=")
        placement[shard.strip()] = [int(crm) for crm in crms.split(",") if crm.strip()]
    return placement


def shard(coordinator_url, shard_urls, placement, password=None, writers=(), out=say):
    """The conversion; returns the digests compared, per table and CRM."""
    password = passwords(password)
    for name in shard_urls:
        plain(f"shard_{name}", "a shard's name")
    for role in writers:
        plain(role, "a --writer role")
    placed = [crm for crms in placement.values() for crm in crms]
    if len(placed) != len(set(placed)) or set(placement) != set(shard_urls):
        raise SystemExit("shard: each CRM on one shard, and every shard named by --shard placed")
    present = set()
    for table in ORDER_TABLES:
        present |= {crm for (crm,) in run(coordinator_url, f"select distinct crm_id from {table}")}
    if present - set(placed):
        raise SystemExit(f"shard: CRMs {sorted(present - set(placed))} hold orders and are placed on no shard")

    # the role a shard reads the coordinator's small tables as, before a shard imports them
    run(
        coordinator_url,
        *ensure_role(
            COORDINATOR_READER, password[COORDINATOR_READER], [f"grant gateways_reporting to {COORDINATOR_READER}"]
        ),
    )
    for name, url in shard_urls.items():
        out(f"shard {name}: the reference schema, its roles, the coordinator's small tables")
        if not run(url, "select to_regclass('crm_global.orders') is not null")[0][0]:
            run(url, SCHEMA.read_text())
        for table in ORDER_TABLES:
            if run(url, f"select exists (select from {table})")[0][0]:
                raise SystemExit(f"shard: {table} on shard {name} holds rows already")
        run(url, *shard_statements(coordinator_url, password))

    out("coordinator: foreign servers, roles and user mappings, the placement")
    run(
        coordinator_url,
        *servers_statements(shard_urls, password, writers),
        *shard_rows_function(shard_urls),
        *placement_statements(placement),
    )
    out("coordinator: the order tables partitioned over the shards, rows copied and compared")
    engine = sqlalchemy.create_engine(coordinator_url, execution_options={"no_parameters": True})
    digests = {}
    try:
        with engine.begin() as connection:
            # Writes wait until the tables are swapped; reads go on meanwhile.
            connection.exec_driver_sql(f"lock table {', '.join(ORDER_TABLES)} in exclusive mode")
            for table in ORDER_TABLES:
                started = time.monotonic()
                for statement in partitioned_statements(table):
                    connection.exec_driver_sql(statement)
                connection.exec_driver_sql(f"insert into {table}_sharded select * from {table}")
                before = connection.exec_driver_sql(digest(table)).all()
                after = connection.exec_driver_sql(digest(f"{table}_sharded")).all()
                if before != after:
                    raise SystemExit(f"shard: {table}'s rows differ on the shards; nothing was changed")
                digests[table] = after
                for statement in swap_statements(table):
                    connection.exec_driver_sql(statement)
                rows = sum(count for _, count, _ in after)
                seconds = time.monotonic() - started
                out(f"  {table}: {rows:,} rows, {len(after)} CRMs, alike on both sides ({seconds:.1f} s)")
            for statement in statistics_statements():
                connection.exec_driver_sql(statement)
    finally:
        engine.dispose()
    for name, url in shard_urls.items():
        # rows that arrived all at once: the shard's statistics and visibility map now,
        # not when its autovacuum comes round (its plans for the coordinator's cursors
        # depend on them; unanalysed, a cascade report at 1M ran for minutes)
        out(f"shard {name}: vacuum and analyse of the copied rows")
        run(url, f"vacuum (analyze) {', '.join(ORDER_TABLES)}", autocommit=True)
    out("coordinator: its database's settings for the order reports, the planner's statistics")
    settings = [
        f"do $$ begin execute format('alter database %I set {name} = {value}', current_database()); end $$"
        for name, value in COORDINATOR_SETTINGS.items()
    ]
    run(coordinator_url, *settings, "call crm_global.analyze_order_tables()", autocommit=True)
    out("done")
    return digests


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python tools/shard.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--coordinator", required=True, help="SQLAlchemy URL of the running installation")
    parser.add_argument("--shard", action="append", required=True, help="NAME=URL of an empty shard database")
    parser.add_argument("--place", action="append", required=True, help="NAME=CRM,CRM,... the CRMs a shard holds")
    parser.add_argument("--writer", action="append", default=[], help="a coordinator role that writes orders")
    parser.add_argument(
        "--password-file", type=Path, help="ROLE=PASSWORD lines for the cross-server roles (else each generated)"
    )
    args = parser.parse_args(argv)
    shard_urls = dict(value.split("=", 1) for value in args.shard)
    lines = args.password_file.read_text().splitlines() if args.password_file else []
    password = dict(line.split("=", 1) for line in lines if "=" in line)
    shard(args.coordinator, shard_urls, parse_place(args.place), password, args.writer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
