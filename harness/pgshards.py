"""A throwaway sharded installation: a coordinator and N shard servers, all PostgreSQL.

The order tables (``ORDER_TABLES``) are split by CRM. On the coordinator each is a table
partitioned by LIST (crm_id) whose partitions are postgres_fdw foreign tables, one per
shard, listing the CRMs that shard holds (a large CRM can be placed alone). The shards hold
those tables as the reference schema makes them, keys, indexes and storage settings
included. The small tables (settings, names, steps, caps) live on the coordinator only,
so nothing keeps a stale copy: a shard reads them through foreign tables of the
coordinator's. Clients connect to the coordinator; a call the host routes to a CRM's
shard (``url_for``) answers there as well.

What makes the order reports run on the shard:
- the coordinator's ``enable_partitionwise_aggregate``: else it pulls every approved
  order of the CRM and sums them itself;
- ``cursor_tuple_fraction=1`` for the shard's sessions: postgres_fdw reads through a
  cursor, and at the default 0.1 the shard plans for the first rows (the month's report
  then walks the all-time index);
- for the cascade report, from PostgreSQL 18 on, the coordinator's
  ``enable_partitionwise_join`` with ``use_remote_estimate`` on the cycles' partitions:
  the shard then joins the month's approved cycles to their orders, and the coordinator
  pulls those and the CRM's dead-MID order ids (``fetch_size`` 10000: in 100 rows a
  trip, pulling them took longer than the join). Before 18 the planner does not see that
  join as one per partition (crm_id is equal to a constant on both sides) and pulls the
  CRM's orders. Either way the coordinator does the rest: the call runs within 1.5 times
  the shard's own time only when the host sends it to the shard.

    with ShardedPostgres({1: [1, 3], 2: [2, 4]}) as sharded:
        sharded.url, sharded.shard_urls

Every server is a ``pgserver.ThrowawayPostgres``, stopped with its owner.
"""

import re

import pgserver

ORDER_TABLES = ("crm_global.orders", "augmented_data.order_cycles", "processing.processing_actions")
SMALL_TABLES = (
    "ui_54407332_clients.gateway_settings",
    "ui_54407332_clients.gateways",
    "ui_54407332_clients.steps",
    "processing.cap",
    "processing.cap_cc_type",
    "processing.trailing_cap",
)
COORDINATOR_SETTINGS = {"enable_partitionwise_aggregate": "on", "enable_partitionwise_join": "on"}
# The reference schema's grants, which the shards' foreign tables take again.
GRANTS = re.findall(r"^grant .*?(?=;)", pgserver.SCHEMA.read_text(), re.MULTILINE | re.DOTALL)
# The options each shard's sessions from the coordinator start with.
SHARD_SESSION_OPTIONS = "-c cursor_tuple_fraction=1"
FETCH_SIZE = 10000


def placement(crms, shards):
    """CRMs 1..crms dealt to shards 1..shards in turn: {shard: [crm, ...]}."""
    return {shard: list(range(shard, crms + 1, shards)) for shard in range(1, shards + 1)}


class ShardedPostgres:
    """``crms_of``: {shard number: [crm_id, ...]}; every CRM the installation will hold
    must be listed (there is no default partition: a row of an unlisted CRM is refused
    rather than kept where no report finds it)."""

    def __init__(self, crms_of, dbname="gateways", settings=None, version=None):
        self.crms_of = {int(shard): [int(crm) for crm in crms] for shard, crms in crms_of.items()}
        self.dbname = dbname
        self.settings = dict(settings or {})
        self.version = version
        self.coordinator = None
        self.shards = {}
        self.url = None
        self.shard_urls = {}

    def start(self):
        try:
            for shard in self.crms_of:
                server = pgserver.ThrowawayPostgres(self.dbname, settings=self.settings, version=self.version)
                self.shards[shard] = server
                self.shard_urls[shard] = server.start()
            self.coordinator = pgserver.ThrowawayPostgres(
                self.dbname, settings={**self.settings, **COORDINATOR_SETTINGS}, version=self.version
            )
            self.url = self.coordinator.start()
            pgserver.run_sql(self.url, self.layout())
            for url in self.shard_urls.values():
                pgserver.run_sql(url, self.shard_layout())
        except BaseException:
            self.stop()
            raise
        return self.url

    def layout(self):
        """The coordinator's statements: each shard a foreign server, each order table
        partitioned over them."""
        statements = ["create extension postgres_fdw"]
        for shard, server in self.shards.items():
            statements += [
                f"create server shard_{shard} foreign data wrapper postgres_fdw options (host '{server.folder}', "
                f"dbname '{self.dbname}', options '{SHARD_SESSION_OPTIONS}', fetch_size '{FETCH_SIZE}')",
                # The shards trust their local sockets; every coordinator role reads through
                # the server's superuser, and its own rights are checked on the coordinator.
                f"create user mapping for public server shard_{shard} "
                f"options (user '{pgserver.SERVER_USER}', password_required 'false')",
            ]
        for table in ORDER_TABLES:
            schema, name = table.split(".")
            statements += [
                f"alter table {table} rename to {name}_local",
                f"create table {table} (like {schema}.{name}_local including defaults) partition by list (crm_id)",
            ]
            # A serial key's sequence belongs to the table it came with: it moves to the new
            # one, which numbers the rows inserted through the coordinator.
            statements.append(
                f"""do $$ declare c record; begin
                    for c in select attname, pg_get_serial_sequence('{schema}.{name}_local', attname) seq
                             from pg_attribute where attrelid = '{schema}.{name}_local'::regclass and attnum > 0
                    loop
                        if c.seq is not null then
                            execute format('alter sequence %s owned by {table}.%I', c.seq, c.attname);
                        end if;
                    end loop; end $$"""
            )
            statements.append(f"drop table {schema}.{name}_local")
            for shard, crms in self.crms_of.items():
                statements.append(
                    f"create foreign table {schema}.{name}_shard_{shard} partition of {table} "
                    f"for values in ({', '.join(map(str, crms))}) server shard_{shard} "
                    f"options (schema_name '{schema}', table_name '{name}')"
                )
            if table == "augmented_data.order_cycles":
                statements += [
                    f"alter foreign table {schema}.{name}_shard_{shard} options (add use_remote_estimate 'true')"
                    for shard in self.crms_of
                ]
            statements.append(f"grant select on {table} to gateways_reporting")
        statements += self.statistics_layout()
        return ";\n".join(statements)

    def statistics_layout(self):
        """What tells, and what refreshes, the coordinator's statistics of the order tables.

        Autovacuum never analyses a foreign table or a partitioned parent, and a plain
        ``analyze`` passes foreign tables by; with statistics that lag the shards, the
        planner misjudges the partitions' sizes (a cascade report planned on empty
        statistics took 38 to 48 s at 100,000 orders). Each shard's autovacuum keeps its
        own tables' statistics. ``crm_global.order_table_statistics`` sets the rows the
        coordinator's planner believes each foreign partition and parent holds beside the
        rows the shard's own statistics count (its ``crm_global.table_rows``, read through a
        foreign table of each shard's); ``stale`` is true where the coordinator never
        analysed, or where the two differ by more than a tenth and more than 1,000 rows.
        ``call crm_global.analyze_order_tables()`` analyses every foreign partition and
        parent (``true``: only the stale ones and their parents), from cron or after a load.
        """
        statements = []
        for shard in self.crms_of:
            statements.append(
                f"create foreign table crm_global.table_rows_shard_{shard} "
                "(schemaname name, relname name, rows bigint) "
                f"server shard_{shard} options (schema_name 'crm_global', table_name 'table_rows')"
            )
        counted = " union all ".join(
            f"select 'shard_{shard}'::name as server, schemaname, relname, rows "
            f"from crm_global.table_rows_shard_{shard}"
            for shard in self.crms_of
        )
        parents = ", ".join(f"'{table}'::regclass" for table in ORDER_TABLES)
        statements.append(
            f"""create view crm_global.order_table_statistics as
            with counted as ({counted}),
            partitions as (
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
                select p.*, nullif(greatest(n.rows, -1), -1) as shard_rows  -- -1: never analysed there
                from partitions p
                left join counted n
                  on n.server = p.server and n.schemaname = p.remote_schema and n.relname = p.remote_table),
            rows as (
                select parent, partition, reltuples::bigint as planner_rows, shard_rows from sized
                union all
                select s.parent, null, c.reltuples::bigint, sum(s.shard_rows)::bigint
                from sized s join pg_class c on c.oid = s.parent
                group by s.parent, c.reltuples)
            select parent, partition, planner_rows, shard_rows,
                   coalesce(planner_rows < 0 or abs(planner_rows - shard_rows) > greatest(shard_rows / 10, 1000),
                            false) as stale
            from rows"""
        )
        statements.append(
            """create procedure crm_global.analyze_order_tables(only_stale boolean default false)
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
            end $$"""
        )
        return statements

    def analyze(self):
        """The coordinator's statistics of the order tables and of each foreign partition,
        sampled from the shards: a plain ``analyze`` passes foreign tables by, and without
        their statistics the planner guesses their sizes and joins them row by row."""
        pgserver.run_sql(self.url, "call crm_global.analyze_order_tables()")

    def shard_layout(self):
        """A shard's statements: its small tables replaced by foreign tables of the
        coordinator's, with the reference schema's grants, so that a call routed to the
        shard reads the one current copy."""
        assert self.coordinator is not None
        statements = [
            f"drop table {', '.join(SMALL_TABLES)}",
            "create extension postgres_fdw",
            f"create server coordinator foreign data wrapper postgres_fdw options "
            f"(host '{self.coordinator.folder}', dbname '{self.dbname}')",
            f"create user mapping for public server coordinator "
            f"options (user '{pgserver.SERVER_USER}', password_required 'false')",
        ]
        for schema in sorted({table.split(".")[0] for table in SMALL_TABLES}):
            names = [table.split(".")[1] for table in SMALL_TABLES if table.startswith(schema + ".")]
            statements.append(
                f"import foreign schema {schema} limit to ({', '.join(names)}) from server coordinator into {schema}"
            )
        statements += GRANTS
        # What the coordinator reads to tell whether its statistics of this shard's
        # tables lag the shard's own (order_table_statistics there).
        statements += [
            "create view crm_global.table_rows as "
            "select n.nspname as schemaname, c.relname, c.reltuples::bigint as rows "
            "from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relkind = 'r'",
            "grant select on crm_global.table_rows to public",
        ]
        return ";\n".join(statements)

    def url_for(self, crm):
        """The URL of the shard that holds ``crm``'s orders."""
        for shard, crms in self.crms_of.items():
            if int(crm) in crms:
                return self.shard_urls[shard]
        raise KeyError(f"no shard holds CRM {crm}")

    def stop(self):
        for server in [self.coordinator, *self.shards.values()]:
            if server is not None:
                server.stop()
        self.coordinator = None
        self.shards = {}
        self.url = None
        self.shard_urls = {}

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
