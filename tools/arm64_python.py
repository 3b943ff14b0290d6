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

import re
import shutil
import subprocess
import sys
from pathlib import Path

import debian_python
from debian_archive import ROOT, Archive, unpack

BUILD = ROOT / "build" / "python-arm64"
EMULATOR = "/usr/bin/qemu-aarch64-static"
ARCHIVE = Archive("python-arm64", "oldstable stable testing unstable", "arm64")


def ensure_emulator():
    if Path(EMULATOR).exists():
        return
    subprocess.run(["apt-get", "install", "-y", "-qq", "qemu-user-static"], check=True, stdout=subprocess.DEVNULL)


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
    ensure_emulator()
    debs = ARCHIVE.download(packages(version), BUILD / f"debs-{version}")
    staging = BUILD / f"{version}.partial"
    shutil.rmtree(staging, ignore_errors=True)
    unpack(debs, staging)
    # The loader is named by /lib/ld-linux-aarch64.so.1; Debian's /lib is a link into /usr.
    # Packages of releases before the merge unpack into /lib itself: merged first.
    lib = staging / "lib"
    if lib.is_dir() and not lib.is_symlink():
        subprocess.run(["cp", "-a", f"{lib}/.", str(staging / "usr" / "lib")], check=True)
        shutil.rmtree(lib)
    lib.symlink_to("usr/lib")
    # Debian's pyconfig.h includes the per-architecture one from the system's include path;
    # a cross build takes the folder's own, by a path relative to itself, and not the
    # folder's newer C library headers.
    pyconfig = staging / "usr" / "include" / f"python{version}" / "pyconfig.h"
    text = pyconfig.read_text()
    pyconfig.write_text(re.sub(r"<([\w-]+/python[\d.]+/pyconfig\.h)>", r'"../\1"', text))
    # Debian's ensurepip takes pip's wheel from /usr/share/python-wheels; the emulator finds
    # that path in the folder for open() but not for every call a copy makes (listxattr),
    # so it is named in the folder outright.
    ensurepip = staging / "usr" / "lib" / f"python{version}" / "ensurepip" / "__init__.py"
    text = ensurepip.read_text()
    assert "sysconfig.get_config_var('WHEEL_PKG_DIR')" in text, "Debian's ensurepip changed"
    wheels = target / "usr" / "share" / "python-wheels"
    ensurepip.write_text(text.replace("sysconfig.get_config_var('WHEEL_PKG_DIR')", repr(str(wheels))))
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
