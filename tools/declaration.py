"""Reads src/methods.txt, the one declaration of the module's classes and methods.

The build makes the method table from it (tools/method_table.py); the tests, the
benchmarks and the docs' lists take their methods from it. The file's own head says what
a row holds. Read with the standard library alone: the build runs this under whatever
interpreter builds the module.
"""

import ast
import re
from dataclasses import dataclass, field, replace
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DECLARATION = ROOT / "src" / "methods.txt"

KINDS = ("quoted", "number", "number_list", "integer", "columns", "name", "truth")

# An ordinary argument for a parameter without a default, by its kind: what the tests and
# the benchmarks call each method with.
ORDINARY = {"quoted": 1, "number": 1, "integer": 1, "number_list": [2], None: "nmi"}


class NoDefault:
    def __repr__(self):
        return "NO_DEFAULT"


NO_DEFAULT = NoDefault()


@dataclass(frozen=True)
class Parameter:
    name: str
    kind: str | None = None  # what the argument becomes in SQL text; None: not checked
    default: object = NO_DEFAULT

    @property
    def has_default(self):
        return self.default is not NO_DEFAULT

    @property
    def if_true(self):
        """Tested for truth, and checked only when true."""
        return self.kind in ("quoted", "number") and self.default is False


@dataclass(frozen=True)
class Table:
    name: str  # <account>.gateway_settings, crm_global.orders, ...
    columns: str  # as written between the parentheses
    way: str  # how the statement runs: "read_sql" (pandas.read_sql), "execute" (the engine's) or "get"


@dataclass(frozen=True)
class Method:
    cls: str
    group: str
    name: str  # "__init__" for the constructor
    parameters: tuple[Parameter, ...]  # self and db included
    line: int
    static: bool = False
    via: tuple[str, ...] = ()  # the methods of the object it hands its arguments to
    body: str = ""  # the body's C++ name, namespace included
    reads: tuple[Table, ...] = ()
    writes: tuple[Table, ...] = ()

    @property
    def label(self):
        return f"{self.cls}.{self.name}"

    @property
    def given(self):
        """The parameters an argument reaches: not self, nor a constructor's db."""
        skip = {"self", "db"} if self.name == "__init__" else {"self"}
        return tuple(p for p in self.parameters if p.name not in skip)

    @property
    def ordinary_args(self):
        """An ordinary call's arguments: one for each given parameter without a default."""
        return tuple(ORDINARY[p.kind] for p in self.given if not p.has_default)

    @property
    def access(self):
        """What the method's statements do, its own or those of the methods it is via:
        "writes", "reads" or "none"."""
        if self.writes:
            return "writes"
        return "reads" if self.reads or self.via else "none"


@dataclass(frozen=True)
class Class:
    name: str
    base: str
    group: str
    line: int
    methods: tuple[Method, ...] = field(default=())


CLASS = re.compile(r"class (\w+)\((\w+)\) in (\w+)")
METHOD = re.compile(r"(static )?(\w+)\((.*)\)((?: via \w+(?:, \w+)*)?)((?: body \w+)?)")
TABLE = re.compile(r"(reads|writes) (\S+)(?: \((.*)\))? through (read_sql|execute|get)")


class DeclarationError(ValueError):
    pass


def snake(name: str) -> str:
    """CCTypeCapReport -> cc_type_cap_report."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def parameters(signature: str, where: str) -> tuple[Parameter, ...]:
    """The parameters of `name(signature)`, read as a Python def's."""
    try:
        tree = ast.parse(f"def f({signature}): pass").body[0]
    except SyntaxError as error:
        raise DeclarationError(f"{where}: not a parameter list: {signature}") from error
    assert isinstance(tree, ast.FunctionDef)
    arguments = tree.args
    if arguments.vararg or arguments.kwarg or arguments.kwonlyargs or arguments.posonlyargs:
        raise DeclarationError(f"{where}: parameters are positional-or-keyword, one name each")
    defaults: list[object] = [NO_DEFAULT] * (len(arguments.args) - len(arguments.defaults))
    for default in arguments.defaults:
        if not isinstance(default, ast.Constant) or not (default.value is False or isinstance(default.value, str)):
            raise DeclarationError(f"{where}: a default is False or a text")
        defaults.append(default.value)
    result = []
    for argument, value in zip(arguments.args, defaults):
        kind = argument.annotation.id if isinstance(argument.annotation, ast.Name) else None
        if argument.annotation is not None and kind not in KINDS:
            raise DeclarationError(f"{where}: {argument.arg}: the kinds are {', '.join(KINDS)}")
        result.append(Parameter(argument.arg, kind, value))
    return tuple(result)


class Reader:
    """The declaration read line by line: a class, then its methods, each with its tables."""

    def __init__(self, path: Path):
        self.path = path
        self.classes: list[Class] = []
        self.cls: Class | None = None
        self.methods: list[Method] = []
        self.method: Method | None = None
        self.tables: dict[str, list[Table]] = {"reads": [], "writes": []}

    def end_method(self) -> None:
        if self.method is not None:
            self.methods.append(
                replace(self.method, reads=tuple(self.tables["reads"]), writes=tuple(self.tables["writes"]))
            )
        self.method, self.tables = None, {"reads": [], "writes": []}

    def end_class(self) -> None:
        self.end_method()
        if self.cls is not None:
            self.classes.append(replace(self.cls, methods=tuple(self.methods)))
        self.methods = []

    def line(self, number: int, text: str) -> None:
        where = f"{self.path}:{number}"
        content = text.split("#", 1)[0].rstrip()
        if not content:
            return
        indent = len(content) - len(content.lstrip())
        content = content.strip()
        if indent == 0:
            self.class_line(number, content, where)
        elif indent == 4 and self.cls is not None:
            self.method_line(self.cls, number, content, where)
        elif indent == 8 and self.method is not None:
            match = TABLE.fullmatch(content)
            if not match:
                raise DeclarationError(f"{where}: expected: reads|writes table (columns) through read_sql|execute|get")
            verb, table, columns, way = match.groups()
            self.tables[verb].append(Table(table, columns or "", way))
        else:
            raise DeclarationError(f"{where}: a class at the margin, its methods by 4, their tables by 8")

    def class_line(self, number: int, content: str, where: str) -> None:
        match = CLASS.fullmatch(content)
        if not match:
            raise DeclarationError(f"{where}: expected: class Name(Base) in group")
        self.end_class()
        name, base, group = match.groups()
        self.cls = Class(name, base, group, number)

    def method_line(self, cls: Class, number: int, content: str, where: str) -> None:
        match = METHOD.fullmatch(content)
        if not match:
            raise DeclarationError(f"{where}: expected: [static] name(parameters) [via methods] [body name]")
        self.end_method()
        static, name, signature, via, body = match.groups()
        self.method = Method(
            cls=cls.name,
            group=cls.group,
            name=name,
            parameters=parameters(signature, where),
            line=number,
            static=bool(static),
            via=tuple(m.strip() for m in via.replace(" via ", "", 1).split(",")) if via else (),
            body=body_name(cls, name, body.replace(" body ", "", 1)),
        )


def read(path: Path = DECLARATION) -> list[Class]:
    """The classes of the declaration, in the order they are created, each with its
    methods in namespace order."""
    reader = Reader(Path(path))
    for number, text in enumerate(Path(path).read_text().splitlines(), start=1):
        reader.line(number, text)
    reader.end_class()
    check(reader.classes, path)
    return reader.classes


def body_name(cls: Class, name: str, body: str) -> str:
    if name == "__init__":
        return f"constructors::{body or 'init_' + snake(cls.name)}"
    return f"{cls.group}::{body or name}"


def check(classes: list[Class], path: Path) -> None:
    """What the C++ side relies on: one body has one parameter list, every method a
    method of its class calls exists, a static method takes nothing."""
    bodies: dict[str, tuple[Parameter, ...]] = {}
    for cls in classes:
        names = {m.name for m in cls.methods}
        for method in cls.methods:
            where = f"{path}:{method.line}"
            if bodies.setdefault(method.body, method.parameters) != method.parameters:
                raise DeclarationError(f"{where}: {method.body} is declared with another parameter list")
            if method.static and method.parameters:
                raise DeclarationError(f"{where}: a static method takes no parameter")
            for callee in method.via:
                if callee not in names:
                    raise DeclarationError(f"{where}: {cls.name} has no method {callee}")
            if method.via and (method.reads or method.writes):
                raise DeclarationError(f"{where}: a method via others sends no statement of its own")


def methods(path: Path = DECLARATION) -> list[Method]:
    """Every method of every class, in class and namespace order."""
    return [method for cls in read(path) for method in cls.methods]
