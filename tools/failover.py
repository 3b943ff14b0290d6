"""Makes a streaming standby the primary, and for a shard points the coordinator at it.

    python tools/failover.py --standby URL                                  # the coordinator's
    python tools/failover.py --standby URL --coordinator URL --shard 1      # a shard's

The old primary must be down, or fenced off from its clients, before this runs: two
primaries take two diverging histories of writes. The standby is promoted
(``pg_promote``, waiting until it accepts writes). For a shard, the coordinator's foreign
server ``shard_<name>`` is given the standby's host, port and database, so the partitions,
the placement (which a host reads with the server's options) and every user mapping
follow it; the coordinator's sessions reconnect on their next use of the server. For the
coordinator, the host's engines are pointed at the standby's address (a DNS name or a
virtual address that moves, or the host's own setting), and each shard's foreign server
``coordinator`` likewise. Prints the seconds the promotion took.
"""

import argparse
import sys
import time

import sqlalchemy
from shard import literal, plain, run


def promote(standby_url):
    """The standby promoted; returns the seconds it took."""
    started = time.monotonic()
    if not run(standby_url, "select pg_promote(true, 60)", autocommit=True)[0][0]:
        raise SystemExit("failover: the standby did not become a primary within 60 s")
    return time.monotonic() - started


def repoint(coordinator_url, shard, standby_url):
    """The coordinator's foreign server of ``shard`` set to the standby's address."""
    server = plain(f"shard_{shard}", "a shard's name")
    url = sqlalchemy.engine.make_url(standby_url)
    wanted = {"host": url.host or url.query.get("host"), "port": url.port, "dbname": url.database}
    sql = (
        "select option_name from pg_options_to_table("
        f"(select srvoptions from pg_foreign_server where srvname = '{server}'))"
    )
    present = {name for (name,) in run(coordinator_url, sql)}
    changes = [
        f"{'set' if name in present else 'add'} {name} {literal(value)}" for name, value in wanted.items() if value
    ]
    changes += [f"drop {name}" for name, value in wanted.items() if not value and name in present]
    run(coordinator_url, f"alter server {server} options ({', '.join(changes)})")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python tools/failover.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--standby", required=True, help="SQLAlchemy URL of the standby to promote")
    parser.add_argument("--coordinator", help="the coordinator's URL, when the standby is a shard's")
    parser.add_argument("--shard", help="the shard's name, when the standby is a shard's")
    args = parser.parse_args(argv)
    if bool(args.coordinator) != bool(args.shard):
        parser.error("--coordinator and --shard go together")
    seconds = promote(args.standby)
    if args.shard:
        repoint(args.coordinator, args.shard, args.standby)
    print(f"failover: promoted in {seconds:.2f} s" + (f"; shard_{args.shard} points at it" if args.shard else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
