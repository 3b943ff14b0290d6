"""Installs Debian's arm64 CPython into build/python-arm64/<version>, run under qemu's
user-mode emulation; prints the path of a wrapper that runs it like a native interpreter.

    python tools/arm64_python.py 3.14

The interpreter, its headers (the module cross-builds against them) and the shared
libraries it needs come from the newest of Debian's releases that carries that version
(debian_archive.py), unpacked into the folder as its root: the emulator (-L) looks there
first for every absolute path the program opens, its loader and /usr/lib/python3.x
included. The wrapper passes its own path as the program's argv[0] (-0), so that
sys.executable is the wrapper and subprocesses, venvs and pip run emulated too. Kept
between runs.
"""

import shutil
import subprocess
import sys

import debian_python
from debian_archive import ROOT, Archive, ensure_installed

BUILD = ROOT / "build" / "python-arm64"
EMULATOR = "/usr/bin/qemu-aarch64-static"
ARCHIVE = Archive("python-arm64", "oldstable stable testing unstable", "arm64")


def packages(version):
    """The x86-64 interpreter's packages (libstdc++ among them, which numpy's and pandas'
    manylinux wheels take from the system), and every library they need: an older
    release's interpreter needs other ones than the newest's."""

    def keep(name):
        other_python = name.startswith("libpython3") and not name.startswith(f"libpython{version}")
        return not name.endswith("-perl") and not other_python

    return ARCHIVE.with_libraries(debian_python.packages(version), keep=keep)


WRAPPER = """#!/bin/sh
# CPython {version} for arm64 under qemu's user-mode emulation (tools/arm64_python.py).
# Compiled bytecode is kept: without it every start recompiles the standard library.
unset PYTHONDONTWRITEBYTECODE
exec {emulator} -L {root} -0 "$0" {root}/usr/bin/python{version} "$@"
"""


def wrapper_path(version):
    """Where the wrapper of ``version`` is, once installed."""
    return BUILD / version / f"python{version}"


def install(version):
    target = BUILD / version
    wrapper = wrapper_path(version)
    if wrapper.exists():
        return wrapper
    ARCHIVE.version(f"python{version}-minimal")  # SystemExit when no release has it
    print(f"arm64_python: installing Debian's arm64 CPython {version} into {target}", file=sys.stderr)
    ensure_installed(EMULATOR, "qemu-user-static")
    staging = ARCHIVE.unpacked(packages(version), BUILD, version)
    # The loader is named by /lib/ld-linux-aarch64.so.1; Debian's /lib is a link into /usr.
    # Packages of releases before the merge unpack into /lib itself: merged first.
    lib = staging / "lib"
    if lib.is_dir() and not lib.is_symlink():
        subprocess.run(["cp", "-a", f"{lib}/.", str(staging / "usr" / "lib")], check=True)
        shutil.rmtree(lib)
    lib.symlink_to("usr/lib")
    debian_python.use_own_files(staging, target, version)
    shutil.rmtree(target, ignore_errors=True)
    staging.rename(target)
    wrapper.write_text(WRAPPER.format(version=version, emulator=EMULATOR, root=target))
    wrapper.chmod(0o755)
    try:
        subprocess.run([str(wrapper), "-c", "import ssl, sqlite3, ctypes, decimal, venv, ensurepip"], check=True)
    except BaseException:
        shutil.rmtree(target)  # a half-made interpreter is not kept
        raise
    return wrapper


if __name__ == "__main__":
    print(install(sys.argv[1]))
