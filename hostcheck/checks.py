"""The contract's points, each a check of what the host did with one method's calls."""

import datetime
import numbers
from collections.abc import Callable
from typing import NamedTuple

ACCOUNT = "54407332"
SCHEMA = f"ui_{ACCOUNT}_clients"


class Point(NamedTuple):
    name: str
    check: Callable  # (gateways, db, database) -> None, raising Broken or any error
    fix: str  # what the host author changes when it fails


class Broken(Exception):
    """What was seen instead of what the contract asks."""


class Note(Exception):
    """Not a fault, but something the host author should know."""


def expect(condition, seen):
    if not condition:
        raise Broken(seen)


def chain(error):
    """The error and those it wraps: SQLAlchemy's ``orig``, pandas' cause; outermost first."""
    seen = []
    while error is not None and error not in seen:
        seen.append(error)
        error = getattr(error, "orig", None) or error.__cause__
    return seen


def sqlstate(error):
    """The SQLSTATE of a driver's error, or of the one SQLAlchemy or pandas wraps."""
    for candidate in chain(error):
        code = getattr(candidate, "pgcode", None) or getattr(candidate, "sqlstate", None)
        if code:
            return code
    return None


def innermost(error):
    """The driver's own words: the innermost error's type and first line."""
    root = chain(error)[-1]
    return f"{type(root).__name__}: {(str(root).splitlines() or [''])[0][:200]}"


def rows(database, sql):
    """Rows read straight from the database, for the answers the host must give."""
    with database.connect() as connection:
        return [tuple(row) for row in connection.exec_driver_sql(sql)]


def imports(gateways, db, database):
    import models.config
    import models.db

    for name in ("ClientStructure", "Db"):
        expect(isinstance(getattr(models.db, name, None), type), f"models.db.{name} is not a class")
    offset = getattr(models.config, "timeOffset", None)
    expect(isinstance(offset, numbers.Real), f"models.config.timeOffset is {offset!r}")


def client_structure(gateways, db, database):
    settings = gateways.GatewaySettings(db)
    for attribute, wanted in (("schema", SCHEMA), ("table", "gateway_settings")):
        seen = getattr(settings, attribute, None)
        expect(seen == wanted, f"GatewaySettings(db).{attribute} is {seen!r}, not {wanted!r}")
    other = gateways.GatewaySteps(db, "1001")
    expect(other.schema == "ui_1001_clients", f"GatewaySteps(db, '1001').schema is {other.schema!r}")
    expect(hasattr(settings, "engine"), "GatewaySettings(db) has no engine")


def db_base(gateways, db, database):
    caps = gateways.TrailingCapReport(db)
    seen = (getattr(caps, "schema", None), getattr(caps, "table", None))
    expect(seen == ("processing", "trailing_cap"), f"TrailingCapReport(db) has schema, table {seen!r}")
    expect(hasattr(caps, "engine"), "TrailingCapReport(db) has no engine")


def set_constraint(gateways, db, database):
    for cls in ("GatewaySettings", "GatewayNames", "GatewaySteps", "CapReport", "CCTypeCapReport"):
        getattr(gateways, cls)(db)


def get_where(gateways, db, database):
    answer = gateways.GatewayNames(db).gateway_corp_list(1)
    wanted = sorted(rows(database, f"select id, gateway_corp from {SCHEMA}.gateways where crm_id = 1"))
    seen = sorted(answer.itertuples(index=False, name=None))
    expect(seen == wanted, f"gateway_corp_list(1) gave {len(seen)} rows where CRM 1 has {len(wanted)}")
    answer = gateways.GatewayNames(db).gateway_corp_list()
    expect(len(answer) == len(rows(database, f"select id from {SCHEMA}.gateways")), "get(where='') lost rows")


def get_columns(gateways, db, database):
    steps = gateways.GatewaySteps(db)
    seen = list(steps.get_no_cvv_required(1, ["step", "mid_id"]).columns)
    expect(seen == ["step", "mid_id"], f"get(['step', 'mid_id'], ...) gave columns {seen}")
    seen = list(gateways.CapReport(db).get_alert_level().columns)
    wanted = ["mid_id", "step", "processor", "gateway_id", "alert_level"]
    expect(seen == wanted, f"get({wanted}) gave columns {seen}")


def get_order_and_explode(gateways, db, database):
    answer = gateways.GatewaySettings(db).get_exploded()
    expect(answer is not None and hasattr(answer, "index"), f"get_exploded() gave {type(answer).__name__}")
    wanted = rows(database, f"select coalesce(sum(cardinality(days)), 0) from {SCHEMA}.gateway_settings")[0][0]
    expect(len(answer) == wanted, f"get_exploded() gave {len(answer)} rows, one per allowed day would be {wanted}")
    expect(answer.index.is_monotonic_increasing, "get_exploded()'s rows are not in gateway_id order")


def read_sql(gateways, db, database):
    answer = gateways.GatewaySettings(db).cap_report(1)
    wanted = rows(database, f"select count(*) from {SCHEMA}.gateway_settings where crm_id = 1")[0][0]
    expect(len(answer) == wanted, f"cap_report(1) gave {len(answer)} rows, not {wanted}")


def execute_rows(gateways, db, database):
    lists = gateways.GatewayNames(db).update_lists(1)
    wanted = sorted(row[0] for row in rows(database, f"select id from {SCHEMA}.gateways where crm_id = 1"))
    expect(sorted(lists["gateways_up"]) == wanted, f"update_lists(1) read ids {lists['gateways_up']}")


def execute_scalar(gateways, db, database):
    seen = gateways.GatewaySteps(db).next_app_step_id()
    wanted = rows(database, f"select coalesce(max(app_step_id), 0) + 1 from {SCHEMA}.steps")[0][0]
    expect(seen == wanted, f"next_app_step_id() gave {seen!r}, not {wanted}")


def execute_commits(gateways, db, database):
    gateway, crm = rows(database, f"select gateway_id, crm_id from {SCHEMA}.gateway_settings where enabled limit 1")[0]
    gateways.GatewaySettings(db).disable(crm, [gateway])
    sql = f"select enabled from {SCHEMA}.gateway_settings where gateway_id = {gateway} and crm_id = {crm}"
    expect(rows(database, sql) == [(False,)], "disable() had not changed the row for others when execute returned")
    mid, step = rows(database, "select mid_id, step from processing.cap limit 1")[0]
    sql = f"select processor, used_dtc from processing.cap where mid_id = {mid} and step = {step} order by 1"
    before = rows(database, sql)
    gateways.CapReport(db).increment_transaction_counts(mid, "nmi", step)
    after = rows(database, sql)
    expect(after == [(p, n + 1) for p, n in before], "a count was not in the table when execute returned")


def in_transaction(gateways, db, database):
    engine = gateways.CapReport(db).engine
    ask = getattr(engine, "in_transaction", None)
    if ask is None:
        driver = getattr(getattr(engine, "dialect", None), "driver", None)
        if driver != "psycopg2":  # psycopg2's error tells by itself
            raise Note(
                "the engine has no in_transaction(): a count the server rolls back for a conflict reaches "
                "the caller instead of being sent again"
            )
        return
    answer = ask()
    expect(answer is False, f"engine.in_transaction() is {answer!r} between calls")


# The sessions of the database before the host made its db: someone else's (a psql left
# open, say), which the open-transaction point does not blame on the host.
OTHERS: set[int] = set()


def note_other_sessions(database):
    OTHERS.clear()
    OTHERS.update(
        pid for (pid,) in rows(database, "select pid from pg_stat_activity where datname = current_database()")
    )


def no_open_transaction(gateways, db, database):
    gateways.GatewaySettings(db).cap_report(1)
    gateways.GatewaySteps(db).next_app_step_id()
    sql = (
        "select pid, left(query, 100) from pg_stat_activity where datname = current_database() "
        "and pid <> pg_backend_pid() and state like 'idle in transaction%'"
    )
    left = [query for (pid, query) in rows(database, sql) if pid not in OTHERS]
    if left:
        raise Broken(
            f"after cap_report(1) and next_app_step_id(), {len(left)} of the host's sessions sat idle in a "
            f"transaction (its last statement: {left[0]!r})"
        )


def percent_in_a_value(gateways, db, database):
    calls = {
        "cap_report('1%') (read_sql)": lambda: gateways.GatewaySettings(db).cap_report("1%"),
        "disable('1%', [1]) (execute)": lambda: gateways.GatewaySettings(db).disable("1%", [1]),
        "get_mid_numbers_by_gateway_id(1, '1%') (get)": lambda: gateways.GatewaySteps(db).get_mid_numbers_by_gateway_id(
            1, "1%"
        ),
    }
    for call, run in calls.items():
        try:
            run()
        except Exception as error:
            # the server itself refuses '1%' as a CRM id: the statement reached it as written
            if sqlstate(error) == "22P02" and "1%" in str(error):
                continue
            if sqlstate(error) == "25P02":  # in_failed_sql_transaction
                raise Broken(f"{call} ran in a transaction of the host's that had failed before") from None
            raise Broken(f"{call} failed before the server read it: {innermost(error)}") from None
        raise Broken(f"{call} returned, where the server refuses '1%' as a CRM id: was the statement changed?")


def time_offset(gateways, db, database):
    answer = gateways.GatewaySettings(db).today_cap_report(1)
    expect(len(answer) > 0, "today_cap_report(1) gave no rows")
    import models.config

    today = (datetime.datetime.now() - datetime.timedelta(hours=models.config.timeOffset)).date()
    expect(abs((today - datetime.date.today()).days) <= 1, f"timeOffset makes today {today}")


POINTS = [
    Point(
        "imports",
        imports,
        "models.db must offer the classes ClientStructure and Db, and models.config a number timeOffset (hours)",
    ),
    Point(
        "ClientStructure.__init__",
        client_structure,
        "ClientStructure.__init__(self, db, table, account_id) "
        "must set engine, table, and schema = 'ui_<account_id>_clients'",
    ),
    Point("Db.__init__", db_base, "Db.__init__(self, db, schema, table) must set engine, schema and table as given"),
    Point(
        "set_constraint()",
        set_constraint,
        "set_constraint(name, columns) must accept a name and a list of column names; the module never reads them back",
    ),
    Point(
        "get(): where",
        get_where,
        "get(): where must be passed through whole, with its leading keyword "
        "(it arrives as ' WHERE crm_id = 1 ' or '')",
    ),
    Point(
        "get(): columns",
        get_columns,
        "get(): columns is a list of names, and the frame has those columns in that order",
    ),
    Point(
        "get(): orderBy, explode()",
        get_order_and_explode,
        "get(orderBy='gateway_id') must order by that "
        "column; explode(df, columns) must return a new frame with the listed list columns spread over rows "
        "together",
    ),
    Point(
        "pandas.read_sql(sql, engine)",
        read_sql,
        "the engine must be what pandas.read_sql takes as a connection (a SQLAlchemy engine)",
    ),
    Point("engine.execute(): rows", execute_rows, "engine.execute(sql) must return the rows, each indexable (row[0])"),
    Point(
        "engine.execute(): scalar()",
        execute_scalar,
        "engine.execute(sql) must return a result with scalar(), the first column of the first row",
    ),
    Point(
        "engine.execute(): committed",
        execute_commits,
        "engine.execute(sql) must commit before it returns (SQLAlchemy 1.4's autocommit, or a transaction of its own)",
    ),
    Point(
        "engine.in_transaction()",
        in_transaction,
        "engine.in_transaction() must return False when each "
        "execute commits on its own; without it a count the server rolls back for a conflict is not sent "
        "again",
    ),
    Point(
        "no transaction left open",
        no_open_transaction,
        "a call must not leave a transaction open on the engine: hand over an Engine, or a kept Connection in "
        "autocommit (connection.execution_options(isolation_level='AUTOCOMMIT')), or end every transaction "
        "the engine begins; an open transaction keeps its locks, and schema changes wait on them",
    ),
    Point("models.config.timeOffset", time_offset, "timeOffset must be a number of hours"),
    # last: a host that fails it may be left in a failed transaction
    Point(
        "a % in a value",
        percent_in_a_value,
        "statement text must reach the server as written, a % in a value being data, not a placeholder: "
        "create the engine with execution_options={'no_parameters': True} (psycopg2 through SQLAlchemy), "
        "or run the text without parameters",
    ),
]
