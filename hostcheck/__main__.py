"""python -m gateways_hostcheck --models PATH --database-url URL [--db-factory MODULE:NAME] [--replace] [--keep]"""

import argparse
import importlib
import sys
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCHEMAS = ("ui_54407332_clients", "crm_global", "processing", "augmented_data")
ROLES = ("gateways_reporting", "gateways_counting", "gateways_configuring")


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


def remove(database, made_roles):
    with database.connect() as connection:
        connection = connection.execution_options(isolation_level="AUTOCOMMIT")
        connection.exec_driver_sql(f"drop schema if exists {', '.join(SCHEMAS)} cascade")
        for role in made_roles:
            connection.exec_driver_sql(f"drop role if exists {role}")


def run(factory, url, database, out):
    """Each point's verdict printed; the number of points that failed."""
    from .checks import POINTS, Broken, Note

    try:
        import gateways  # binds the host's base classes at its first import
    except Exception as error:
        print(f"FAIL  {POINTS[0].name}: {POINTS[0].fix}\n      seen: importing gateways: {error}", file=out)
        return len(POINTS)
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

    import sqlalchemy

    sys.path.insert(0, str(args.models.resolve()))
    module, _, name = args.db_factory.partition(":")
    try:
        factory = getattr(importlib.import_module(module), name)
    except (ImportError, AttributeError) as error:
        print(f"hostcheck: no {args.db_factory} under {args.models}: {error}", file=sys.stderr)
        return 2
    database = sqlalchemy.create_engine(args.database_url)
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
                remove(database, made_roles)
    finally:
        database.dispose()
    print(
        f"hostcheck: {failed} of the contract's points failed" if failed else "hostcheck: every point holds", file=out
    )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
