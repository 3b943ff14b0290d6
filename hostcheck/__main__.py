"""python -m gateways_hostcheck --models PATH --database-url URL [--db-factory MODULE:NAME] [--replace] [--keep]"""

import argparse
import importlib
import sys
import traceback
from pathlib import Path

from .checks import sqlstate

HERE = Path(__file__).resolve().parent
SCHEMAS = ("ui_54407332_clients", "crm_global", "processing", "augmented_data")
ROLES = ("gateways_reporting", "gateways_counting", "gateways_configuring")
# The check's own statements wait at most this long for a lock, and run at most this long:
# a host that leaves a transaction open makes the check fail, never hang.
LOCK_TIMEOUT = "5s"
STATEMENT_TIMEOUT = "60s"


class Refused(Exception):
    pass


def existing_tables(database):
    names = ", ".join(f"'{s}'" for s in SCHEMAS)
    with database.connect() as connection:
        sql = f"select count(*) from information_schema.tables where table_schema in ({names})"
        return connection.exec_driver_sql(sql).scalar()


def load(database):
    """The reference schema and the sample rows; the roles the server lacked, to drop later."""
    sample_data = importlib.import_module(".sample_data", __package__)  # installed beside this file

    with database.connect() as connection:
        names = ", ".join(f"'{r}'" for r in ROLES)
        had = {
            name for (name,) in connection.exec_driver_sql(f"select rolname from pg_roles where rolname in ({names})")
        }
    with database.begin() as connection:
        with connection.connection.cursor() as cursor:
            cursor.execute((HERE / "schema.sql").read_text())
    sample_data.load(database)
    return [role for role in ROLES if role not in had]


def bounded_engine(url):
    """The check's own engine: every connection it opens waits for locks and runs its
    statements within the bounds above, whatever the driver; statement text is sent as
    written."""
    import sqlalchemy

    database = sqlalchemy.create_engine(url, execution_options={"no_parameters": True})  # a % is data

    @sqlalchemy.event.listens_for(database, "connect")
    def bound(dbapi_connection, record):
        cursor = dbapi_connection.cursor()
        cursor.execute(f"set lock_timeout = '{LOCK_TIMEOUT}'")
        cursor.execute(f"set statement_timeout = '{STATEMENT_TIMEOUT}'")
        cursor.close()
        dbapi_connection.commit()  # a set inside a transaction that rolls back would not last

    return database


# Sessions other than the check's own that sit in an open transaction while holding a lock
# on a table of the reference schemas: what keeps `drop schema` waiting.
HOLDERS = f"""
select distinct a.pid, left(a.query, 120)
from pg_locks l
join pg_class c on c.oid = l.relation
join pg_namespace n on n.oid = c.relnamespace
join pg_stat_activity a on a.pid = l.pid
where n.nspname in ({", ".join(f"'{s}'" for s in SCHEMAS)})
  and l.database = (select oid from pg_database where datname = current_database())
  and a.datname = current_database()
  and l.pid <> pg_backend_pid() and a.state like 'idle in transaction%'
"""


def remove(database, made_roles, out=None):
    """Drops what load made. A session the host left idle in a transaction on these tables
    is ended first (the database is a scratch one), and the check says so."""
    with database.connect() as connection:
        connection = connection.execution_options(isolation_level="AUTOCOMMIT")
        for attempt in range(3):
            try:
                connection.exec_driver_sql(f"drop schema if exists {', '.join(SCHEMAS)} cascade")
                break
            except Exception as error:
                if attempt == 2 or sqlstate(error) != "55P03":  # lock_not_available
                    raise
            for pid, query in connection.exec_driver_sql(HOLDERS).all():
                if connection.exec_driver_sql(f"select pg_terminate_backend({int(pid)})").scalar():
                    print(
                        f"hostcheck: ended session {pid}, idle in a transaction on the check's tables "
                        f"(its last statement: {query!r})",
                        file=out or sys.stderr,
                    )
        for role in made_roles:
            connection.exec_driver_sql(f"drop role if exists {role}")


def run(factory, url, database, out):
    """Each point's verdict printed; the number of points that failed."""
    from .checks import POINTS, Broken, Note, note_other_sessions

    try:
        import gateways  # binds the host's base classes at its first import
    except Exception as error:
        print(f"FAIL  {POINTS[0].name}: {POINTS[0].fix}\n      seen: importing gateways: {error}", file=out)
        return len(POINTS)
    note_other_sessions(database)
    db = factory(url)
    failed = 0
    for point in POINTS:
        try:
            point.check(gateways, db, database)
        except Note as note:
            print(f"note  {point.name}: {note}", file=out)
            continue
        except Exception as error:
            failed += 1
            seen = (
                str(error)
                if isinstance(error, Broken)
                else "".join(traceback.format_exception_only(type(error), error)).strip()
            )
            print(f"FAIL  {point.name}: {point.fix}\n      seen: {seen}", file=out)
            continue
        print(f"ok    {point.name}", file=out)
    return failed


def db_factory(folder, spec):
    """What makes the host's db object (``module:name`` under ``folder``), or what to do."""
    sys.path.insert(0, str(folder))
    module_name, colon, name = spec.partition(":")
    if not colon or not module_name or not name:
        return f"--db-factory takes module:name (models.db:Database), not {spec!r}"
    try:
        module = importlib.import_module(module_name)
    except ImportError as error:
        missing = getattr(error, "name", None) or module_name
        if module_name != missing and not module_name.startswith(missing + "."):
            return f"importing {module_name} (for {spec}) failed: {error}"  # something the host's code imports
        return (
            f"cannot import {module_name} (for {spec}): {missing} is not found in {folder} "
            f"nor elsewhere on the path ({error}); --models names the folder that holds the models package"
        )
    factory = getattr(module, name, None)
    if factory is None:
        return (
            f"{module_name} (at {getattr(module, '__file__', folder)}) has no {name}; if your db object is "
            "made by something else, name it with --db-factory module:name"
        )
    return factory


def main(argv=None, out=None):
    parser = argparse.ArgumentParser(
        prog="python -m gateways_hostcheck",
        description="Try a host's models package against the gateways host contract on a scratch database.",
    )
    parser.add_argument("--models", type=Path, required=True, help="the folder that holds your models package")
    parser.add_argument("--database-url", required=True, help="SQLAlchemy URL of a scratch PostgreSQL database")
    parser.add_argument(
        "--db-factory",
        default="models.db:Database",
        help="what makes your db object from the URL (default: %(default)s)",
    )
    parser.add_argument("--replace", action="store_true", help="drop the reference schemas if they hold tables")
    parser.add_argument("--keep", action="store_true", help="leave the schemas and sample rows in place")
    args = parser.parse_args(argv)
    out = out or sys.stdout

    factory = db_factory(args.models.resolve(), args.db_factory)
    if isinstance(factory, str):
        print(f"hostcheck: {factory}", file=sys.stderr)
        return 2
    database = bounded_engine(args.database_url)
    try:
        if existing_tables(database) and not args.replace:
            print(
                f"hostcheck: the database already has tables in {', '.join(SCHEMAS)}; "
                "name a scratch database, or pass --replace to drop them",
                file=sys.stderr,
            )
            return 2
        print("hostcheck: loading the reference schema and the sample rows", file=out)
        made_roles = load(database)
        try:
            failed = run(factory, args.database_url, database, out)
        finally:
            if not args.keep:
                remove(database, made_roles, out)
    finally:
        database.dispose()
    print(
        f"hostcheck: {failed} of the contract's points failed" if failed else "hostcheck: every point holds", file=out
    )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
