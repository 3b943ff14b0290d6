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

import sys
from pathlib import Path

import pgserver

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import shard as sharding  # the operator's command, which lays the installation out

ORDER_TABLES = sharding.ORDER_TABLES
COORDINATOR_SETTINGS = sharding.COORDINATOR_SETTINGS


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
            sharding.shard(
                self.url,
                {str(shard): url for shard, url in self.shard_urls.items()},
                {str(shard): crms for shard, crms in self.crms_of.items()},
                out=lambda text: None,
            )
        except BaseException:
            self.stop()
            raise
        return self.url

    def analyze(self):
        """The coordinator's statistics of the order tables and of each foreign partition,
        sampled from the shards: a plain ``analyze`` passes foreign tables by, and without
        their statistics the planner guesses their sizes and joins them row by row."""
        pgserver.run_sql(self.url, "call crm_global.analyze_order_tables()")

    def url_for(self, crm):
        """The URL of the shard that holds ``crm``'s orders, as the coordinator's placement
        says (a host routes by it; it follows a CRM that moved)."""
        rows = sharding.run(self.url, f"select shard from crm_global.crm_placement where crm_id = {int(crm)}")
        if not rows:
            raise KeyError(f"no shard holds CRM {crm}")
        return self.shard_urls[int(rows[0][0].removeprefix("shard_"))]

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
