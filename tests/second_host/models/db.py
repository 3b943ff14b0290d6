"""The database object and the two base classes, as docs/host.md asks for them."""

import types

import pandas as pd
import sqlalchemy


class Rows(list):
    """A query's rows, read before the connection goes back: iterable, and scalar()."""

    def scalar(self):
        return self[0][0] if self else None


def execute(engine, statement):
    """SQLAlchemy 1.4's Engine.execute: the statement in a transaction of its own."""
    with engine.begin() as connection:
        result = connection.exec_driver_sql(statement)
        return Rows(result.all()) if result.returns_rows else None


class Database:
    def __init__(self, url):
        engine = sqlalchemy.create_engine(url, execution_options={"no_parameters": True})
        engine.execute = types.MethodType(execute, engine)
        engine.in_transaction = lambda: False  # every execute commits before it returns
        self.engine = engine


class Table:
    engine: sqlalchemy.engine.Engine
    schema: str
    table: str

    def set_constraint(self, name, columns):
        pass  # the module never reads it back

    def get(self, columns=False, where="", orderBy=None):
        if columns is False:
            names = "*"
        else:
            names = columns if isinstance(columns, str) else ", ".join(columns)
        statement = f"SELECT {names} FROM {self.schema}.{self.table}{where}"
        if orderBy is not None:
            statement += f" ORDER BY {orderBy}"
        return pd.read_sql(statement, self.engine)

    def explode(self, df, columns):
        return df.explode(columns)


class ClientStructure(Table):
    def __init__(self, db, table, account_id):
        self.engine, self.table, self.schema = db.engine, table, f"ui_{account_id}_clients"


class Db(Table):
    def __init__(self, db, schema, table):
        self.engine, self.schema, self.table = db.engine, schema, table
