"""Installs a PostgreSQL server of another major version from Debian's packages of its
newer releases into build/postgres/<major>; prints its bin folder.

    python tools/debian_postgres.py 18

The server's packages and the shared libraries they need come from the first of Debian's
stable and testing releases that carries that major (debian_archive.py). Their C library
is newer than the system's, so every program in the bin folder is pointed at the folder's
own loader and libraries with patchelf (DT_RPATH, so that the modules the server loads,
postgres_fdw and the JIT, find them too). The server finds its share and lib folders
relative to its own, as Debian lays them out. Kept between runs.
"""

import shutil
import subprocess
import sys

from debian_archive import ROOT, Archive, use_own_libraries

BUILD = ROOT / "build" / "postgres"
SUITES = ("stable", "testing")


def archive_for(major):
    """The first of SUITES whose archive carries postgresql-<major>."""
    for suite in SUITES:
        archive = Archive(f"postgres-{suite}", suite)
        try:
            archive.version(f"postgresql-{major}")
        except SystemExit:
            continue
        return archive
    raise SystemExit(f"debian_postgres: no postgresql-{major} in Debian's {' or '.join(SUITES)} releases")


def packages(archive, major):
    """postgresql-<major>, its client programs (pg_basebackup), its JIT where that is a
    package of its own (apt installs it by default, and the planner's costs assume it),
    and the shared libraries they need, recursively; not the maintainer scripts' perl
    and tools."""
    roots = [f"postgresql-{major}", f"postgresql-client-{major}"]
    try:
        archive.version(f"postgresql-{major}-jit")
        roots.append(f"postgresql-{major}-jit")
    except SystemExit:
        pass
    return archive.with_libraries(roots, keep=lambda name: "perl" not in name)


def is_elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def install(major):
    target = BUILD / str(major)
    bin_dir = target / "usr" / "lib" / "postgresql" / str(major) / "bin"
    if (bin_dir / "postgres").exists():
        return bin_dir
    print(f"debian_postgres: installing PostgreSQL {major} from Debian's packages into {target}", file=sys.stderr)
    archive = archive_for(major)
    staging = archive.unpacked(packages(archive, major), BUILD, str(major))
    assert (staging / "usr" / "lib" / "x86_64-linux-gnu" / "ld-linux-x86-64.so.2").exists(), "no loader unpacked"
    # Paths are fixed where the folder ends up, before it is moved there.
    for program in sorted((staging / "usr" / "lib" / "postgresql" / str(major) / "bin").iterdir()):
        if program.is_file() and not program.is_symlink() and is_elf(program):
            use_own_libraries(program, target / "usr" / "lib" / "x86_64-linux-gnu")
    shutil.rmtree(target, ignore_errors=True)
    staging.rename(target)
    subprocess.run([str(bin_dir / "postgres"), "--version"], check=True, stdout=subprocess.DEVNULL)
    return bin_dir


if __name__ == "__main__":
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        raise SystemExit("usage: debian_postgres.py MAJOR (17, 18)")
    print(install(int(sys.argv[1])))
