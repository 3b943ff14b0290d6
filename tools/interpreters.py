"""Where the CPython of a version is: the one `python<version>` on the PATH resolves to
(pyenv reads .python-version in this repository), else pyenv's newest of it, else the one
debian_python.py installed into the build tree, else the system's. Each candidate is run
once, to see that it is that version and can make a venv.

    python3 tools/interpreters.py 3.10    # prints its path, or says how to install one
"""

import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def candidates(version):
    on_path = shutil.which(f"python{version}")
    if on_path:
        yield on_path
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    yield from sorted(
        glob.glob(f"{root}/versions/{version}.*/bin/python{version}"),
        key=lambda path: [int(part) for part in re.findall(r"\d+", path)],
        reverse=True,
    )
    yield os.path.join(ROOT, "build", "python", version, "usr", "bin", f"python{version}")
    yield from (f"/usr/bin/python{version}", f"/usr/local/bin/python{version}")


def works(path, version):
    check = f"import sys, venv; assert sys.version_info[:2] == {tuple(map(int, version.split('.')))}"
    try:
        return subprocess.run([path, "-c", check], capture_output=True, cwd=ROOT, timeout=60).returncode == 0
    except OSError:
        return False


def interpreter(version):
    """The path of CPython `version` ("3.12"), or None when there is none."""
    return next((path for path in candidates(version) if os.path.exists(path) and works(path, version)), None)


if __name__ == "__main__":
    version = sys.argv[1] if len(sys.argv) > 1 else "3.10"
    found = interpreter(version)
    if found is None:
        sys.exit(f"No CPython {version} found: install it (pyenv install {version}) and run make again.")
    print(found)
