"""A host whose every answer comes at once: for timing and memory checks of the module alone."""

import types


class NullFrame:
    """A data frame whose operations all give the frame back."""

    def __getattr__(self, name):
        return self

    def __call__(self, *args, **kwargs):
        return self

    def __getitem__(self, key):
        return self

    def __setitem__(self, key, value):
        pass

    def __setattr__(self, name, value):
        pass

    def __sub__(self, other):
        return self

    def __len__(self):
        return 1


class NullResult:
    def __iter__(self):
        return iter([(1,), (2,), (1500,)])

    def scalar(self):
        return 41


class NullEngine:
    result = NullResult()

    def execute(self, sql):
        return self.result


FRAME = NullFrame()
PANDAS = types.SimpleNamespace(read_sql=lambda sql, con: FRAME)


class NullBase:
    """Stands in for both host base classes."""

    def __init__(self, db, first, second):
        self.engine = NullEngine()
        self.schema, self.table = ("processing", second) if first == "processing" else ("ui_1_clients", first)

    def set_constraint(self, name, columns):
        pass

    def get(self, *args, **kwargs):
        return FRAME

    def explode(self, df, columns):
        return df


CLASS_NAMES = ("GatewaySettings", "GatewayNames", "GatewaySteps", "CapReport", "CCTypeCapReport", "TrailingCapReport")


def subclasses(module, base=NullBase):
    """The module's six classes subclassed with ``base``'s get, explode and set_constraint,
    so that the real classes stay as they are."""
    host = {"get": base.get, "explode": base.explode, "set_constraint": base.set_constraint}
    return {name: type(name, (getattr(module, name),), host) for name in CLASS_NAMES}
