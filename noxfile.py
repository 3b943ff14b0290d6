"""The tested matrix: the host's stack and today's, each built and tested on its own.

    make matrix              # every entry, then a table of them
    python -m nox -s "suite(host)"

Each entry gets a venv of its interpreter with the pins of its requirements file, builds
the module into that interpreter's own build folder (build/<wheel tag>) and runs the
whole suite against its own throwaway PostgreSQL.
"""

import json
import os
import sys
from pathlib import Path

import nox

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT / "tools"))
from arm64_python import wrapper_path  # noqa: E402
from interpreters import interpreter  # noqa: E402

RESULTS = ROOT / "build" / "matrix"
nox.options.sessions = ["suite"]
nox.options.reuse_existing_virtualenvs = True

# name: (interpreter, runtime pins, test pins[, PostgreSQL major]); without a major, the
# system's newest server (15 here).
ENTRIES = {
    "host": ("3.10", "requirements/runtime.txt", "requirements/dev.txt"),
    "py311": ("3.11", "requirements/stack-py311.txt", "requirements/test.txt"),
    "py312": ("3.12", "requirements/stack-py312.txt", "requirements/test.txt"),
    "py313": ("3.13", "requirements/stack-py313.txt", "requirements/test.txt"),
    # pyenv cannot fetch these here: tools/debian_python.py installs them (make matrix)
    "py314": ("3.14", "requirements/stack-py314.txt", "requirements/test.txt"),
    "py315": ("3.15", "requirements/stack-py315.txt", "requirements/test.txt"),
    # The host's stack on today's servers; tools/debian_postgres.py installs them.
    "pg17": ("3.10", "requirements/runtime.txt", "requirements/dev.txt", "17"),
    "pg18": ("3.10", "requirements/runtime.txt", "requirements/dev.txt", "18"),
    # What a bare `pip install .` picks on 3.12, nothing pinned: pandas and numpy as pip
    # resolves the module's own ranges, the host's SQLAlchemy and psycopg2 the newest.
    "py312-bare": ("3.12", "requirements/bare.txt", "requirements/test.txt"),
}
BARE = {"py312-bare"}
# Each entry's interpreter (pyenv's, else what nox finds by the version) and name.
PER_ENTRY = nox.parametrize(
    "python,entry",
    [nox.param(interpreter(version) or version, name, id=name) for name, (version, *_) in ENTRIES.items()],
)


def server(entry):
    """The entry's PostgreSQL major, or None for the system's newest."""
    return ENTRIES[entry][3] if len(ENTRIES[entry]) > 3 else None


def run_tests(session, *arguments, env=None):
    """pytest in the session's venv, with the host layer on the path."""
    env = {"PYTHONPATH": os.pathsep.join([str(ROOT / "host"), str(ROOT / "harness")]), **(env or {})}
    session.run("python", "-m", "pytest", "-q", "-p", "no:cacheprovider", *arguments, env=env)


@nox.session(venv_backend="venv")
@PER_ENTRY
def suite(session, entry):
    _, runtime, test, *_ = ENTRIES[entry]
    env = {"PYTHONPATH": os.pathsep.join([str(ROOT / "host"), str(ROOT / "harness")])}
    major = server(entry)
    if major:
        session.run("python", str(ROOT / "tools" / "debian_postgres.py"), major, silent=True)
        env["GATEWAYS_PG_VERSION"] = major
    session.install(
        *(["--upgrade"] if entry in BARE else []), "-r", runtime, "-r", test, "-r", "requirements/build.txt"
    )
    # Entries that share an interpreter keep their build folders apart.
    apart = [f"--config-settings=build-dir=build/{{wheel_tag}}-{entry}"] if major or entry in BARE else []
    if entry in BARE:  # the module's dependencies as pip resolves them today
        session.install("--no-build-isolation", "--upgrade", "--upgrade-strategy", "eager", *apart, ".")
    else:
        session.install("--no-build-isolation", "--no-deps", "--force-reinstall", *apart, ".")
    RESULTS.mkdir(parents=True, exist_ok=True)
    (RESULTS / f"{entry}.json").write_text(session.run("python", "-c", VERSIONS, silent=True, env=env).strip())
    run_tests(session, f"--junitxml={RESULTS / entry}.xml", *session.posargs, env=env)


@nox.session(venv_backend="venv")
@nox.parametrize(
    "python,entry",
    [
        nox.param(interpreter(version) or version, name, id=name)
        for name, (version, *_) in ENTRIES.items()
        if server(name) is None and name not in BARE
    ],
)
def installed_wheel(session, entry):
    """A wheel of dist/ in a fresh venv with the entry's runtime pins and the test pins
    only: the suite and the stubs' mypy check run against the installed module; the
    tests that build variants of the module skip, as there is no toolchain."""
    version, runtime, *_ = ENTRIES[entry]
    tag = "cp" + version.replace(".", "")
    wheels = sorted(ROOT.glob(f"dist/gateways-*-{tag}-{tag}-manylinux*.whl"))
    if not wheels:
        session.error(f"no {tag} manylinux wheel in dist/: run make wheel")
    session.install("-r", runtime, "-r", "requirements/test.txt")
    session.install("--no-deps", "--force-reinstall", str(wheels[-1]))
    run_tests(session, *session.posargs)


# The aarch64 wheels' entries: the versions Debian has an arm64 interpreter of. Under
# emulation a test runs about 40 times slower, so by default only the tests that take
# seconds there: the import, the frame, and the methods against the database.
ARM64_ENTRIES = {"py311": "3.11", "py313": "3.13", "py314": "3.14", "py315": "3.15"}
EMULATED_TESTS = [
    "tests/test_module_import.py",
    "tests/test_module_frame.py",
    "tests/test_settings.py",
    "tests/test_names_steps.py",
    "tests/test_caps.py",
    "tests/test_pandas_versions.py",
]


@nox.session(venv_backend="venv")
@nox.parametrize(
    "python,entry",
    [nox.param(str(wrapper_path(version)), name, id=name) for name, version in ARM64_ENTRIES.items()],
)
def installed_wheel_aarch64(session, entry):
    """An aarch64 wheel of dist/ installed into a venv of Debian's arm64 interpreter under
    qemu's user-mode emulation, with the entry's runtime pins as aarch64 wheels, and the
    tests above run against it; test paths after -- choose others ("-- tests" runs all).
    The database is the machine's own server, run natively."""
    version = ARM64_ENTRIES[entry]
    tag = "cp" + version.replace(".", "")
    wheels = sorted(ROOT.glob(f"dist/gateways-*-{tag}-{tag}-manylinux*_aarch64.whl"))
    if not wheels:
        session.error(f"no {tag} aarch64 wheel in dist/: run make wheel")
    _, runtime, *_ = ENTRIES[entry]
    # Compiling every installed module under emulation took most of the install's 15
    # minutes (3 without); the tests compile only what they import.
    session.install("--only-binary=:all:", "--no-compile", "-r", runtime, "-r", "requirements/test.txt")
    session.install("--no-deps", "--force-reinstall", str(wheels[-1]))
    RESULTS.mkdir(parents=True, exist_ok=True)
    run_tests(session, f"--junitxml={RESULTS / entry}-aarch64.xml", *(session.posargs or EMULATED_TESTS))


@nox.session(python=False)
def table(session):
    """Every entry's versions and counts, from the last run of each."""
    import xml.etree.ElementTree as ET

    header = ["entry", "Python", "pandas", "numpy", "SQLAlchemy", "driver", "server", "passed", "failed", "skipped"]
    rows = []
    for name in ENTRIES:
        try:
            versions = json.loads((RESULTS / f"{name}.json").read_text())
            suite = ET.parse(RESULTS / f"{name}.xml").getroot().find("testsuite")
        except (OSError, ValueError):
            rows.append([name, "not run", *[""] * (len(header) - 2)])
            continue
        tests, failed = int(suite.get("tests")), int(suite.get("failures")) + int(suite.get("errors"))
        skipped = int(suite.get("skipped"))
        driver = (
            f"psycopg2 {versions['psycopg2-binary']}"
            if versions.get("psycopg2-binary")
            else f"psycopg {versions.get('psycopg')}"
        )
        rows.append(
            [
                name,
                versions["python"],
                versions["pandas"],
                versions["numpy"],
                versions["SQLAlchemy"],
                driver,
                versions.get("server", ""),
                str(tests - failed - skipped),
                str(failed),
                str(skipped),
            ]
        )
    widths = [max(len(row[i]) for row in [header, *rows]) for i in range(len(header))]
    for row in [header, ["-" * w for w in widths], *rows]:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)))


VERSIONS = """
import json, platform, importlib.metadata as m
def version(name):
    try:
        return m.version(name)
    except m.PackageNotFoundError:
        return None
names = ["pandas", "numpy", "SQLAlchemy", "psycopg2-binary", "psycopg"]
try:
    import pgserver
    server = pgserver.server_version()
except Exception as error:  # an existing server named by URL, or none installed
    server = type(error).__name__
print(json.dumps({"python": platform.python_version(), "server": server, **{n: version(n) for n in names}}))
"""
