"""Makes the module's method table and its bodies' C++ declarations from src/methods.txt.

    python tools/method_table.py DECLARATION OUTPUT_FOLDER

Writes into OUTPUT_FOLDER/generated/: one header per namespace of bodies, declaring each
body with the argument types its row's kinds give (<namespace>.hpp), one table unit per
class group holding its classes' rows (table_<group>.cpp), the lines of the rows
(lines.cpp, apart, as a row added shifts the lines of every row below it), and the list
of the classes in the order they are created (classes.cpp). A file whose text would not
change is not written again, so that a build rebuilds only what depends on what changed;
the stamp is touched every time, for the build to know the tool ran. Prints the files it
makes, separated by semicolons, for CMake.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import declaration

HEAD = "// Generated from src/methods.txt by tools/method_table.py; do not edit.\n"

# The C++ type a body takes an argument as, by the parameter's kind.
TYPES = {
    None: "py::handle",
    "name": "py::handle",
    "truth": "bool",
    "quoted": "const sql::Quoted&",
    "number": "const sql::Number&",
    "number_list": "const sql::NumberList&",
    "integer": "const sql::Integer&",
    "columns": "const sql::Columns&",
}
IF_TRUE = {"quoted": "const sql::QuotedIfTrue&", "number": "const sql::NumberIfTrue&"}


def argument_type(method, parameter):
    if method.via:
        return "py::handle"  # handed on unchanged to the methods it is via
    if parameter.if_true:
        return IF_TRUE[parameter.kind]
    return TYPES[parameter.kind]


def prototype(method):
    name = method.body.split("::")[1]
    arguments = ["const Invocation& invocation"]
    arguments += [f"{argument_type(method, p)} {p.name}" for p in method.parameters]
    return f"ref {name}({', '.join(arguments)});"


def bodies_header(namespace, methods):
    seen, lines = set(), []
    for method in methods:
        if method.body not in seen:
            seen.add(method.body)
            lines.append(prototype(method))
    return (
        HEAD
        + f"// The bodies of the {namespace} namespace, taking their arguments as their rows' kinds say.\n"
        + "#pragma once\n\n"
        + '#include "module/body.hpp"\n\n'
        + f"namespace gateways::{namespace} {{\n\n"
        + "\n".join(lines)
        + f"\n\n}}  // namespace gateways::{namespace}\n"
    )


def cpp_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def default(value):
    return "DefaultValue::False()" if value is False else f"DefaultValue::Text({cpp_text(value)})"


def table_unit(group, classes):
    namespaces = sorted({m.body.split("::")[0] for cls in classes for m in cls.methods})
    out = [
        HEAD,
        f"// The rows of the {group} group's classes.\n",
        *[f'#include "generated/{namespace}.hpp"\n' for namespace in namespaces],
        '#include "module/binding.hpp"\n',
        '#include "module/declaration.hpp"\n\n',
        "namespace gateways::generated {\n\n",
        *[f"extern const int {cls.name}_lines[{len(cls.methods)}];\n" for cls in classes],
        "\nnamespace {\n\n",
    ]
    for cls in classes:
        rows = []
        for index, method in enumerate(cls.methods):
            key = f"{cls.name}_{method.name}"
            names = ", ".join(cpp_text(p.name) for p in method.parameters)
            defaults = ", ".join(default(p.default) for p in method.parameters if p.has_default)
            out.append(
                f"constexpr std::array<const char*, {len(method.parameters)}> {key}_parameters{{{names}}};\n"
                f"constexpr std::array<DefaultValue, {defaults.count('DefaultValue')}> {key}_defaults{{{defaults}}};\n"
            )
            rows.append(
                f"    {{{cpp_text(method.name)}, {'true' if method.static else 'false'}, "
                f"bind<&{method.body}, {key}_parameters>(), {key}_parameters, {key}_defaults, "
                f"&{cls.name}_lines[{index}]}},\n"
            )
        out.append(f"constexpr MethodRow {cls.name}_methods[] = {{\n{''.join(rows)}}};\n\n")
    out.append("}  // namespace\n\n")
    for cls in classes:
        out.append(f"extern const ClassRow {cls.name};\n")
        out.append(f"const ClassRow {cls.name} = {{{cpp_text(cls.name)}, {cpp_text(cls.base)}, {cls.name}_methods}};\n")
    out.append("\n}  // namespace gateways::generated\n")
    return "".join(out)


def lines_unit(classes):
    out = [HEAD, "// The line of each method's row, where its traceback entry points.\n"]
    out.append("namespace gateways::generated {\n\n")
    for cls in classes:
        lines = ", ".join(str(m.line) for m in cls.methods)
        count = len(cls.methods)
        out.append(f"extern const int {cls.name}_lines[{count}];\nconst int {cls.name}_lines[{count}] = {{{lines}}};\n")
    out.append("\n}  // namespace gateways::generated\n")
    return "".join(out)


def classes_unit(classes):
    names = ", ".join(f"&generated::{cls.name}" for cls in classes)
    return (
        HEAD
        + "// The classes, in the order they are created.\n"
        + '#include "module/declaration.hpp"\n\n'
        + "namespace gateways {\n\n"
        + "namespace generated {\n"
        + "".join(f"extern const ClassRow {cls.name};\n" for cls in classes)
        + "}  // namespace generated\n\n"
        + "std::span<const ClassRow* const> class_rows() {\n"
        + f"    static constexpr const ClassRow* rows[] = {{{names}}};\n"
        + "    return rows;\n"
        + "}\n\n"
        + "}  // namespace gateways\n"
    )


def files(classes):
    """{path within the output folder: text}"""
    methods = [m for cls in classes for m in cls.methods]
    namespaces = list(dict.fromkeys(m.body.split("::")[0] for m in methods))
    groups = list(dict.fromkeys(cls.group for cls in classes))
    made = {}
    for namespace in namespaces:
        made[f"generated/{namespace}.hpp"] = bodies_header(
            namespace, [m for m in methods if m.body.startswith(namespace + "::")]
        )
    for group in groups:
        made[f"generated/table_{group}.cpp"] = table_unit(group, [c for c in classes if c.group == group])
    made["generated/lines.cpp"] = lines_unit(classes)
    made["generated/classes.cpp"] = classes_unit(classes)
    return made


def main(argv):
    source, output = Path(argv[1]), Path(argv[2])
    made = files(declaration.read(source))
    for relative, text in made.items():
        path = output / relative
        if not path.exists() or path.read_text() != text:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
    (output / "generated" / "stamp").touch()
    print(";".join(str(output / relative) for relative in made), end="")


if __name__ == "__main__":
    main(sys.argv)
