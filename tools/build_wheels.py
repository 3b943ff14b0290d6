"""Builds the distributions: a wheel per CPython 3.10 to 3.15 for x86-64, and for 64-bit
ARM (aarch64) where Debian has an arm64 interpreter of that version, each repaired by
auditwheel to the oldest manylinux tag it allows, and an sdist, checked by installing it
from a clean folder.

    python tools/build_wheels.py [--out dist] [--python 3.12 ...] [--arch aarch64 ...]

Each wheel is built by pip in an isolated build environment (build-system.requires), in
a build folder of its own under build/wheel/, as a portable module (GATEWAYS_PORTABLE:
libstdc++ linked in, no glibc symbol newer than 2.17). Every file's time is the commit's
(SOURCE_DATE_EPOCH), so two builds of one commit give the same bytes.

An aarch64 wheel is cross-built by the x86-64 interpreter of the same version with
Debian's cross compilers (tools/aarch64-linux-gnu.cmake), against the headers of Debian's
arm64 interpreter (tools/arm64_python.py), which then runs it under emulation.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import arm64_python
import interpreters
from debian_archive import ensure_installed

ROOT = Path(__file__).resolve().parent.parent
VERSIONS = ["3.10", "3.11", "3.12", "3.13", "3.14", "3.15"]
ARCHES = ["x86_64", "aarch64"]
# The newest glibc symbol version a wheel's module may need: manylinux2014's, which the
# host's pandas wheels also target.
NEWEST_GLIBC = (2, 17)


def interpreter(version):
    path = interpreters.interpreter(version)
    if path is None:
        raise SystemExit(f"no CPython {version} found (pyenv install {version}, or tools/debian_python.py {version})")
    return path


def run(*command, cwd=ROOT, env=None):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True, cwd=cwd, env=env)


def builder(version):
    """A venv of the interpreter, with pip: Debian's interpreters have none of their own."""
    venv = ROOT / "build" / "wheel-venvs" / version
    python = venv / "bin" / "python"
    if not python.exists():
        run(interpreter(version), "-m", "venv", "--clear", venv)
    return python


def build_wheel(version, raw, arch="x86_64"):
    python = builder(version)
    settings = ["--config-settings=cmake.define.GATEWAYS_PORTABLE=ON"]
    env = None
    if arch == "aarch64":
        root = arm64_python.install(version).parent
        settings += [
            f"--config-settings=cmake.define.Python_INCLUDE_DIR={root}/usr/include/python{version}",
            f"--config-settings=cmake.define.GATEWAYS_SOABI={target_soabi(root)}",
        ]
        env = {
            **os.environ,
            "CMAKE_TOOLCHAIN_FILE": str(ROOT / "tools" / "aarch64-linux-gnu.cmake"),
            "GATEWAYS_ARM64_ROOT": str(root),
            "_PYTHON_HOST_PLATFORM": "linux-aarch64",  # the wheel's platform tag
        }
    run(
        python,
        "-m",
        "pip",
        "wheel",
        "--no-deps",
        "--disable-pip-version-check",
        "-w",
        raw,
        "--config-settings=build-dir=build/wheel/{wheel_tag}",
        *settings,
        ".",
        env=env,
    )


def target_soabi(root):
    """The arm64 interpreter's SOABI ("cpython-314-aarch64-linux-gnu"), from its
    sysconfig data: it cannot be asked without emulation."""
    for data in sorted(root.glob("usr/lib/python3*/_sysconfigdata_*aarch64*.py")):
        found = re.search(r"'SOABI': '([^']+)'", data.read_text())
        if found:
            return found.group(1)
    raise SystemExit(f"no SOABI in the sysconfig data under {root}")


def arm64_versions(versions):
    """Those of ``versions`` that Debian has an arm64 interpreter of, installed; says
    which not."""
    found = []
    for version in versions:
        try:
            arm64_python.install(version)
            found.append(version)
        except SystemExit as missing:
            print(f"no aarch64 wheel for CPython {version}: {missing}", flush=True)
    return found


def commit_time():
    """The commit's time as SOURCE_DATE_EPOCH wants it, seconds since 1970."""
    out = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT, check=True, capture_output=True, text=True)
    return out.stdout.strip()


def symbol_versions(wheel):
    """Every symbol version the wheel's modules need, as "GLIBC_2.14" and the like
    (readelf reads every architecture's files)."""
    needed = set()
    with zipfile.ZipFile(wheel) as archive, tempfile.TemporaryDirectory() as folder:
        for name in archive.namelist():
            if name.endswith(".so") or ".so." in name:
                dumped = subprocess.run(
                    ["readelf", "-V", "--wide", archive.extract(name, folder)],
                    check=True,
                    capture_output=True,
                    text=True,
                ).stdout
                needed |= set(re.findall(r"\b((?:GLIBC|GLIBCXX|CXXABI)_[0-9.]+)\b", dumped))
    return needed


def check_portable(wheel):
    """Refuses a wheel whose module needs libstdc++'s symbols or a glibc newer than
    NEWEST_GLIBC; prints the newest glibc it needs."""
    needed = symbol_versions(wheel)
    foreign = sorted(name for name in needed if not name.startswith("GLIBC_"))
    glibc = max(tuple(int(part) for part in name[6:].split(".")) for name in needed if name.startswith("GLIBC_"))
    shown = ".".join(map(str, glibc))
    if foreign or glibc > NEWEST_GLIBC:
        raise SystemExit(f"{wheel.name}: needs glibc {shown} and {', '.join(foreign) or 'nothing else'}")
    print(f"{wheel.name}: needs glibc {shown}")


def check_sdist(sdist, version):
    """Installs the sdist into a fresh venv from a folder that holds nothing else, with
    the CPython of ``version``, one the wheels were built with."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(sdist, folder)
        run(interpreter(version), "-m", "venv", Path(folder) / "venv")
        python = Path(folder) / "venv" / "bin" / "python"
        run(python, "-m", "pip", "install", "-q", "--disable-pip-version-check", Path(folder) / sdist.name, cwd=folder)
        run(
            python,
            "-c",
            "import importlib.util as u, sys; spec = u.find_spec('gateways'); "
            "sys.exit(spec is None or not spec.origin.endswith('.so'))",
            cwd=folder,
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=ROOT / "dist")
    parser.add_argument("--python", action="append", help="only these versions (default 3.10 to 3.15)")
    parser.add_argument("--arch", action="append", choices=ARCHES, help="only these (default both)")
    args = parser.parse_args(argv)
    os.environ["SOURCE_DATE_EPOCH"] = commit_time()
    raw = ROOT / "build" / "wheel" / "raw"
    shutil.rmtree(raw, ignore_errors=True)
    args.out.mkdir(parents=True, exist_ok=True)
    versions = args.python or VERSIONS
    arches = args.arch or ARCHES
    builds = [(version, "x86_64") for version in versions] if "x86_64" in arches else []
    if "aarch64" in arches:
        ensure_installed("aarch64-linux-gnu-g++", "crossbuild-essential-arm64")
        builds += [(version, "aarch64") for version in arm64_versions(versions)]
    for version, arch in builds:
        tag = "cp" + version.replace(".", "")
        for stale in args.out.glob(f"gateways-*-{tag}-{tag}-*{arch}.whl"):
            stale.unlink()
        build_wheel(version, raw, arch)
    for wheel in sorted(raw.glob("*.whl")):
        run(sys.executable, "-m", "auditwheel", "repair", "-w", args.out, wheel)
    for wheel in sorted(args.out.glob("gateways-*manylinux*.whl")):
        check_portable(wheel)
    for stale in args.out.glob("gateways-*.tar.gz"):
        stale.unlink()
    run(sys.executable, "-m", "build", "--sdist", "--outdir", args.out, ".")
    check_sdist(next(args.out.glob("gateways-*.tar.gz")), builds[0][0])
    print("\n".join(["", "built:", *sorted(path.name for path in args.out.iterdir())]))


if __name__ == "__main__":
    main()
