"""The one list of the module's methods, with an ordinary call of each.

Read from the module's one declaration (src/methods.txt, through tools/declaration.py):
the frame, fault, leak, hostile-input and error-path tests and the benchmarks take their
methods from here. test_module_frame checks the list against the module's classes, in
namespace order; the tests that vary each argument check that they reach every parameter
of every method listed. Adding a method: docs/development.md.
"""

import inspect
import sys
from pathlib import Path
from typing import NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

import declaration


class Parameter(NamedTuple):
    name: str
    sql: str  # what the argument becomes in SQL text: quoted, number, number_list, integer, name, columns, truth, none
    default: bool  # whether the parameter has a default


class Method(NamedTuple):
    cls: str
    name: str  # "__init__" for the constructor
    args: tuple = ()  # an ordinary call's arguments after self (after db for __init__)
    sends: bool = True  # whether the call sends a statement of its own
    writes: bool = False  # whether that statement changes rows
    parameters: tuple = ()  # the Parameters an argument reaches (not self, not db)

    @property
    def label(self):
        return f"{self.cls}.{self.name}"

    def call(self, classes, db, *args):
        """The method called on an object of ``classes[cls]`` over ``db``; with ``args``
        in place of the ordinary ones when given."""
        args = args or self.args
        if self.name == "__init__":
            return classes[self.cls](db, *args)
        return getattr(classes[self.cls](db), self.name)(*args)


# An ordinary argument for a parameter without a default, by what it becomes in SQL text.
ORDINARY = {kind or "none": value for kind, value in declaration.ORDINARY.items()}


def method(declared):
    given = tuple(Parameter(p.name, p.kind or "none", p.has_default) for p in declared.given)
    access = declared.access
    return Method(declared.cls, declared.name, declared.ordinary_args, access != "none", access == "writes", given)


METHODS = [method(m) for m in declaration.methods()]

CLASSES = list(dict.fromkeys(method.cls for method in METHODS))
READERS = [method for method in METHODS if method.sends and not method.writes]
WRITERS = [method for method in METHODS if method.writes]


def parameters(module):
    """Every (method, parameter name) an argument reaches, self and db excepted."""
    for method in METHODS:
        cls = getattr(module, method.cls)
        given = list(inspect.signature(getattr(cls, method.name)).parameters)
        static = isinstance(inspect.getattr_static(cls, method.name), staticmethod)
        for name in given[2 if method.name == "__init__" else 0 if static else 1 :]:
            yield method, name


def unnamed(labels, module, forms):
    """The (method, parameter) pairs none of ``labels`` names, in any of ``forms`` (format
    strings over cls, name and parameter)."""
    labels = set(labels)
    return [
        (method, parameter)
        for method, parameter in parameters(module)
        if not any(form.format(cls=method.cls, name=method.name, parameter=parameter) in labels for form in forms)
    ]


def missing(labels, module, forms):
    """unnamed(), as "Class.name(parameter)" labels."""
    return [f"{method.label}({parameter})" for method, parameter in unnamed(labels, module, forms)]


def arguments_with(method, parameter, value):
    """An ordinary call's arguments with ``value`` in ``parameter``'s place."""
    names = [p.name for p in method.parameters]
    index = names.index(parameter)
    before = [ORDINARY[p.sql] for p in method.parameters[:index]]
    after = [ORDINARY[p.sql] for p in method.parameters[index + 1 :] if not p.default]
    return (*before, value, *after)


def uncalled(labels):
    """The methods that send statements which none of ``labels`` calls: a label calls a
    method as "Class.name(...)", or as "name(...)" when no other class has that name."""
    shared = {m.name for m in METHODS if sum(n.name == m.name for n in METHODS) > 1}
    return [
        m
        for m in METHODS
        if m.sends
        and not any(
            label.startswith(f"{m.label}(") or (m.name not in shared and label.startswith(f"{m.name}("))
            for label in labels
        )
    ]


def untimed(labels):
    """uncalled(), as "Class.name" labels."""
    return [m.label for m in uncalled(labels)]
