"""Installs a CPython that pyenv cannot fetch here from Debian's packages of its newer
releases, into build/python/<version>; prints the interpreter's path.

    python tools/debian_python.py 3.14

The packages come from Debian's testing and unstable releases through a private apt
configuration (debian_archive.py), the system's own sources and state untouched.
The interpreter's packages and the C libraries they need are downloaded, unpacked into
the folder with dpkg-deb, and the interpreter is pointed at the folder's own loader and
libraries with patchelf (DT_RPATH, so that the extension modules it loads find them
too). Headers come with it, so the module builds against it. Kept between runs.
"""

import re
import shutil
import subprocess
import sys

from debian_archive import ROOT, Archive, use_own_libraries

BUILD = ROOT / "build" / "python"
ARCHIVE = Archive("python", "testing unstable")
LIBRARIES = [
    "libc6",
    "libssl3t64",
    "zlib1g",
    "libexpat1",
    "libffi8",
    "libbz2-1.0",
    "liblzma5",
    "libzstd1",
    "libsqlite3-0",
    "libuuid1",
    "libncursesw6",
    "libtinfo6",
    "libreadline8t64",
    "libgcc-s1",
    "libstdc++6",
    "python3-pip-whl",
    "python3-setuptools-whl",
]


def packages(version):
    return [
        f"python{version}-minimal",
        f"libpython{version}-minimal",
        f"libpython{version}-stdlib",
        f"libpython{version}",
        f"libpython{version}-dev",
        f"python{version}-dev",
        f"python{version}-venv",
        *LIBRARIES,
    ]


def use_own_files(staging, target, version):
    """Points the interpreter unpacked into ``staging`` (bound for ``target``) at the
    folder's own files where Debian's point at the system's."""
    # ensurepip takes pip's wheel from the system's /usr/share/python-wheels, whose pip may
    # be too old for this interpreter (and which an emulated one finds for open() but not
    # for every call a copy makes): it takes the folder's own.
    ensurepip = staging / "usr" / "lib" / f"python{version}" / "ensurepip" / "__init__.py"
    wheels = target / "usr" / "share" / "python-wheels"
    text = ensurepip.read_text()
    assert "sysconfig.get_config_var('WHEEL_PKG_DIR')" in text, "Debian's ensurepip changed"
    ensurepip.write_text(text.replace("sysconfig.get_config_var('WHEEL_PKG_DIR')", repr(str(wheels))))
    # pyconfig.h includes the per-architecture one from the system's include path: it takes
    # the folder's own, by a path relative to itself (and a cross build none of the
    # folder's newer C library headers).
    pyconfig = staging / "usr" / "include" / f"python{version}" / "pyconfig.h"
    text = pyconfig.read_text()
    pyconfig.write_text(re.sub(r"<([\w-]+/python[\d.]+/pyconfig\.h)>", r'"../\1"', text))


def install(version):
    target = BUILD / version
    python = target / "usr" / "bin" / f"python{version}"
    if python.exists():
        return python
    print(f"debian_python: installing CPython {version} from Debian's packages into {target}", file=sys.stderr)
    staging = ARCHIVE.unpacked(packages(version), BUILD, version)
    libraries = staging / "usr" / "lib" / "x86_64-linux-gnu"
    assert libraries.is_dir(), f"no libraries unpacked into {libraries}"
    # Paths are fixed where the folder ends up, before it is moved there.
    use_own_libraries(staging / "usr" / "bin" / f"python{version}", target / "usr" / "lib" / "x86_64-linux-gnu")
    use_own_files(staging, target, version)
    shutil.rmtree(target, ignore_errors=True)
    staging.rename(target)
    subprocess.run([str(python), "-c", "import ssl, sqlite3, ctypes, venv, ensurepip"], check=True)
    return python


if __name__ == "__main__":
    print(install(sys.argv[1]))
