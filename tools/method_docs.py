"""Makes the docs' lists of methods from src/methods.txt: the tables each method reads and
writes (docs/host.md), and the role each method's object needs (docs/operating.md). Each
list stands between two marker lines of its page and is replaced as a whole.

    .venv/bin/python tools/method_docs.py           # rewrites the lists that changed
    .venv/bin/python tools/method_docs.py --check   # says which are out of date; exit 1 if any

`make test` runs the check (tests/test_docs.py).
"""

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import declaration

ROOT = Path(__file__).resolve().parent.parent
BEGIN = "<!-- made from src/methods.txt by tools/method_docs.py: {name} -->"
END = "<!-- end of {name} -->"

# The group roles of the reference schema (host/schema.sql): what each grants, and which
# methods' objects take it: the readers, or the writers of a table.
ROLES = [
    ("gateways_reporting", "`usage` on the four schemas, `select` on their tables", "reads"),
    (
        "gateways_counting",
        "`usage` on `processing`; `update (used_dtc, used_lptc)` and `select (mid_id, step, used_dtc, used_lptc)` "
        "on `processing.cap`",
        "processing.cap",
    ),
    (
        "gateways_configuring",
        "`usage` on the account's schema; `update (enabled)` and `select (gateway_id, crm_id, enabled)` on its "
        "`gateway_settings`",
        "<account>.gateway_settings",
    ),
]


def named(method, methods):
    """`name`, or `Class.name` where another class has a method of that name."""
    shared = sum(m.name == method.name for m in methods) > 1
    return f"`{method.label if shared else method.name}`"


def tables_of(method, methods, verb):
    """What the method's statements read (or write), with those of the methods it is via."""
    by_label = {m.label: m for m in methods}
    found = list(getattr(method, verb))
    for callee in method.via:
        found += [t for t in tables_of(by_label[f"{method.cls}.{callee}"], methods, verb) if t not in found]
    return found


def shown(tables):
    parts = []
    for table in tables:
        plain = re.fullmatch(r"\w+(, \w+)*", table.columns)
        columns = f" (`{table.columns}`)" if plain else f" ({table.columns})" if table.columns else ""
        parts.append(f"`{table.name}`{columns}")
    return ", ".join(parts)


def tables_list(methods):
    rows: dict[tuple[str, str], list[str]] = {}
    for method in methods:
        reads, writes = tables_of(method, methods, "reads"), tables_of(method, methods, "writes")
        if reads or writes:
            rows.setdefault((shown(reads), shown(writes)), []).append(named(method, methods))
    lines = ["| method | reads | writes |", "|---|---|---|"]
    lines += [f"| {', '.join(names)} | {reads} | {writes} |" for (reads, writes), names in rows.items()]
    return "\n".join(lines)


def roles_list(methods):
    lines = ["| role | rights | the host's objects on it |", "|---|---|---|"]
    for role, rights, takes in ROLES:
        if takes == "reads":
            chosen = [m for m in methods if m.access == "reads"]
        else:
            chosen = [m for m in methods if any(t.name == takes for t in tables_of(m, methods, "writes"))]
        names = list(dict.fromkeys(f"`{m.label}`" if takes != "reads" else named(m, methods) for m in chosen))
        lines.append(f"| `{role}` | {rights} | {', '.join(names)} |")
    unplaced = [
        m.label
        for m in methods
        if m.access == "writes"
        and not any(t for _, _, t in ROLES if any(w.name == t for w in tables_of(m, methods, "writes")))
    ]
    if unplaced:
        raise SystemExit(f"tools/method_docs.py: no role of ROLES writes for {', '.join(unplaced)}")
    return "\n".join(lines)


LISTS = {
    "docs/host.md": ("the tables each method reads and writes", tables_list),
    "docs/operating.md": ("the role each method's object needs", roles_list),
}


def updated(text, name, content):
    begin, end = BEGIN.format(name=name), END.format(name=name)
    pattern = re.compile(re.escape(begin) + r"\n.*?\n" + re.escape(end), re.S)
    if not pattern.search(text):
        raise SystemExit(f"tools/method_docs.py: the page lacks the markers of {name}")
    return pattern.sub(lambda _: f"{begin}\n{content}\n{end}", text)


def stale(write):
    """The pages whose lists differ from the declaration's; rewritten when `write`."""
    methods = declaration.methods()
    out = []
    for page, (name, make) in LISTS.items():
        path = ROOT / page
        text = path.read_text()
        new = updated(text, name, make(methods))
        if new != text:
            out.append(page)
            if write:
                path.write_text(new)
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="change nothing; exit 1 if a list is out of date")
    args = parser.parse_args(argv)
    pages = stale(write=not args.check)
    if args.check and pages:
        print(f"out of date: {', '.join(pages)}; run .venv/bin/python tools/method_docs.py")
        return 1
    for page in [] if args.check else pages:
        print(f"rewrote the list of {page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
