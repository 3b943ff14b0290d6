"""The docs' commands run as written: every `make` target they name exists, every script
they run through .venv/bin/python answers --help, none says plain `python`, and every
page's Reproduce line says about how long its commands take. The docs' lists of methods
follow the declaration (src/methods.txt), and every method has its row in the methods
page and its behaviour tests in its group's test file."""

import re
import subprocess
import sys

import pytest
from conftest import HOST

ROOT = HOST.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
COMMAND = re.compile(r"`((?:make|\.venv/bin/python|python3?) [^`]*)`")
DURATION = re.compile(r"about [0-9½,.]+ ?(s|ms|min|minutes?|hours?)\b")


def commands():
    for page in PAGES:
        for command in COMMAND.findall(page.read_text()):
            yield page.name, command


def scripts():
    return sorted({c.split()[1] for _, c in commands() if c.startswith(".venv/bin/python ") and c.split()[1] != "-m"})


def test_no_page_says_plain_python():
    # the host check is the one command for a host's own environment, where the wheel is
    plain = [f"{page}: {c}" for page, c in commands() if c.startswith("python") and "gateways_hostcheck" not in c]
    assert plain == []


def test_every_make_target_named_exists():
    targets = set(re.findall(r"^([\w-]+):", (ROOT / "Makefile").read_text(), re.M))
    named = {c.split()[1] for _, c in commands() if c.startswith("make ") and "=" not in c.split()[1]}
    assert named - targets == set()


@pytest.mark.parametrize("script", scripts())
def test_every_script_named_answers_help(script):
    ran = subprocess.run([sys.executable, script, "--help"], cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert ran.returncode == 0, ran.stderr


def test_every_reproduce_line_says_how_long():
    lines = [line for page in PAGES for line in re.findall(r"^Reproduce:.*?(?:\n\n|\Z)", page.read_text(), re.M | re.S)]
    assert lines and [line for line in lines if not DURATION.search(line)] == []


def test_the_method_lists_follow_the_declaration():
    sys.path.insert(0, str(ROOT / "tools"))
    import method_docs

    assert method_docs.stale(write=False) == [], "run .venv/bin/python tools/method_docs.py"


def test_the_get_callers_are_the_methods_declared_through_get():
    sys.path.insert(0, str(ROOT / "tools"))
    import declaration

    rows = re.search(r"\| caller \| `columns` \|.*?\n\n", (ROOT / "docs" / "host.md").read_text(), re.S)
    assert rows
    lines = [line for line in rows.group(0).splitlines()[2:] if "|" in line]
    listed = {name for line in lines for name in re.findall(r"`(\w+)\(", line.split("|")[1])}
    declared = {m.name for m in declaration.methods() for t in m.reads + m.writes if t.way == "get"}
    assert listed == declared


# The test file of each class group, where its methods' behaviour is tested end to end.
GROUP_TESTS = {"settings": "test_settings.py", "names": "test_names_steps.py", "steps": "test_names_steps.py"}
GROUP_TESTS["caps"] = "test_caps.py"


def declared():
    sys.path.insert(0, str(ROOT / "tools"))
    import declaration

    return [m for m in declaration.methods() if m.name != "__init__"]


def test_every_method_is_called_in_its_groups_tests():
    missing = [
        m.label
        for m in declared()
        if not re.search(rf"\.{m.name}\(", (ROOT / "tests" / GROUP_TESTS[m.group]).read_text())
    ]
    assert missing == []


def test_every_method_has_its_row_in_the_methods_page():
    page = (ROOT / "docs" / "methods.md").read_text()
    assert [m.label for m in declared() if not re.search(rf"`[\w.]*\b{m.name}\(", page)] == []
